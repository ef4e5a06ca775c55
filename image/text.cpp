// SPDX-License-Identifier: GPL-2.0-or-later
// The text formats' shared parts (text.h): names, first lines, the line
// reader, the record writer; and text_block.
#include "text.h"
#include "../device/parts.h"
#include "../platform/platform.h"

#include <string.h>

static int lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

static BOOLEAN ends_with(const char *s, size_t len, const char *end)
{
    size_t n = strlen(end);
    if (len < n)
        return FALSE;
    for (size_t i = 0; i < n; i++) {
        if (lower((unsigned char)s[len - n + i]) != end[i])
            return FALSE;
    }
    return TRUE;
}

BOOLEAN name_ends_in(const char *fname, const char *const *ends, int n)
{
    size_t len = strlen(fname);
    for (int i = 0; i < n; i++) {
        if (ends_with(fname, len, ends[i]))
            return TRUE;
    }
    return FALSE;
}

// The value of a hex digit, upper or lower case; -1 for any other byte.
static int digit(BYTE c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Text: printable ASCII, tab, the line ends, and the DOS end-of-file mark.
BOOLEAN text_block(const BYTE *buf, WORD n)
{
    for (WORD i = 0; i < n; i++) {
        BYTE c = buf[i];
        if (!(c >= 0x20 && c < 0x7F) && c != '\t' && c != '\r' && c != '\n' && c != 0x1A)
            return FALSE;
    }
    return TRUE;
}

BOOLEAN digits_to_line_end(const BYTE *buf, WORD from, WORD n, BOOLEAN at_end, WORD min)
{
    WORD i = from;
    while (i < n && digit(buf[i]) >= 0)
        i++;
    WORD digits = i - from;
    if (digits < min || digits % 2)
        return FALSE;
    if (i == n)
        return at_end;
    return buf[i] == '\r' || buf[i] == '\n';
}

BOOLEAN text_bytes(const BYTE *text, WORD len, BYTE *out, WORD max, WORD *got)
{
    if (len % 2 || len / 2 > max)
        return FALSE;
    for (WORD i = 0; i < len; i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return FALSE;
        out[i / 2] = (BYTE)(hi << 4 | lo);
    }
    *got = len / 2;
    return TRUE;
}

// --- reading ----------------------------------------------------------------

BOOLEAN text_fail(struct text_reader *r, BYTE why, BIGINT value)
{
    r->fault->why = why;
    r->fault->line = r->line;
    r->fault->value = value;
    return FALSE;
}

// The line of len characters in text has ended: its record, if it is not
// blank.
static BOOLEAN end_line(struct text_reader *r, const struct text_format *f, BYTE *text, WORD len)
{
    if (len > 0) {
        r->complete = FALSE;
        if (!f->record(r, text, len))
            return FALSE;
    }
    r->line++;
    return TRUE;
}

BOOLEAN load_text(int fptr, BYTE *buf, WORD n, BYTE *store, WORD size, struct hex_fault *fault,
                  const struct text_format *f)
{
    BYTE img[CODE_MAX];
    for (WORD addr = 0; addr < size; addr++)
        img[addr] = store[addr]; // what no record names stays as it was
    struct text_reader r;
    r.img = img;
    r.size = size;
    r.fault = fault;
    r.line = 1;
    r.complete = FALSE;
    r.stop = FALSE;
    r.base = 0;
    r.records = 0;

    BYTE text[TEXT_LINE_MAX];
    WORD len = 0;       // characters of the line so far
    BOOLEAN cr = FALSE; // a CR was seen: a LF must follow
    BIGINT total = 0;
    for (;;) {
        for (WORD i = 0; i < n && !r.stop; i++) {
            if (total >= HEX_MAX_FILE)
                return text_fail(&r, f->too_big, 0);
            total++;
            BYTE c = buf[i];
            if (cr && c != '\n')
                return text_fail(&r, f->syntax, 0); // a CR alone ends no line
            if (c == '\n') {
                if (!end_line(&r, f, text, len))
                    return FALSE;
                len = 0;
                cr = FALSE;
            } else if (c == '\r') {
                cr = TRUE;
            } else if (len == TEXT_LINE_MAX) {
                return text_fail(&r, f->syntax, 0); // longer than any record
            } else {
                text[len++] = c;
            }
        }
        if (r.stop || n < size)
            break; // the end record, or the end of the file
        if (file_read(fptr, buf, size, &n))
            return FALSE; // a read error: the plain failure
    }
    // A last line without its line end.
    if (!r.stop && len > 0 && !end_line(&r, f, text, len))
        return FALSE;
    if (!r.complete)
        return text_fail(&r, f->no_end, 0);
    for (WORD addr = 0; addr < size; addr++)
        store[addr] = img[addr];
    return TRUE;
}

// --- writing ----------------------------------------------------------------

static char *put_hex(char *p, BYTE v)
{
    static const char digits[] = "0123456789ABCDEF";
    p[0] = digits[v >> 4];
    p[1] = digits[v & 15];
    return p + 2;
}

WORD text_record(char *line, const char *lead, const BYTE *head, WORD nhead, const BYTE *data,
                 WORD count, BOOLEAN negate)
{
    char *p = line;
    while (*lead)
        *p++ = *lead++;
    BYTE sum = 0;
    for (WORD i = 0; i < nhead; i++) {
        p = put_hex(p, head[i]);
        sum = (BYTE)(sum + head[i]);
    }
    for (WORD i = 0; i < count; i++) {
        p = put_hex(p, data[i]);
        sum = (BYTE)(sum + data[i]);
    }
    p = put_hex(p, (BYTE)(negate ? 0x100 - sum : 0xFF - sum));
    *p++ = '\r';
    *p++ = '\n';
    return (WORD)(p - line);
}

BOOLEAN text_put(int fptr, const char *line, WORD n)
{
    return file_write(fptr, (const BYTE *)line, n) == n ? TRUE : FALSE;
}
