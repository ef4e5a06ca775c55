// SPDX-License-Identifier: GPL-2.0-or-later
// Intel HEX image files: reading the records of a toolchain's output into
// the buffer, writing the buffer as records of 16 bytes.
//
// A record is ':', then hex digits for the bytes: count, address (high,
// low), type, count data bytes, checksum (the two's complement of the sum
// of the others). Types: 00 data, 01 end of file, 02 extended segment
// address (value x 16), 04 extended linear address (value x 65536), 03 and
// 05 start addresses, which mean nothing to a programmer.
#include "image.h"
#include "../device/parts.h"
#include "../platform/platform.h"

#include <string.h>

enum {
    REC_MAX = 5 + 255, // count, address, type, up to 255 data, checksum
    REC_OUT = 16,      // data bytes per record written
    LINE_OUT = 1 + 2 * (5 + REC_OUT) + 2 // ':', digits, CR LF
};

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

BOOLEAN hex_name(const char *fname)
{
    size_t len = strlen(fname);
    if (ends_with(fname, len, ".hex") || ends_with(fname, len, ".ihx") ||
        ends_with(fname, len, ".ihex"))
        return TRUE;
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

// ':', an even count of at least 10 hex digits, then CR, LF or the end of
// the file.
// Text: printable ASCII, tab, the line ends, and the DOS end-of-file mark.
static BOOLEAN is_text(const BYTE *buf, WORD n)
{
    for (WORD i = 0; i < n; i++) {
        BYTE c = buf[i];
        if (!(c >= 0x20 && c < 0x7F) && c != '\t' && c != '\r' && c != '\n' && c != 0x1A)
            return FALSE;
    }
    return TRUE;
}

BOOLEAN hex_first_line(const BYTE *buf, WORD n, BOOLEAN at_end)
{
    if (n == 0 || buf[0] != ':' || !is_text(buf, n))
        return FALSE;
    WORD i = 1;
    while (i < n && digit(buf[i]) >= 0)
        i++;
    WORD digits = i - 1;
    if (digits < 10 || digits % 2)
        return FALSE;
    if (i == n)
        return at_end;
    return buf[i] == '\r' || buf[i] == '\n';
}

// --- reading ----------------------------------------------------------------

enum {
    AT_LINE_START, // before the ':' of a record, or at a blank line
    IN_RECORD,     // among the digits
    AFTER_CR,      // a CR was seen: a LF must follow
    AT_END         // the end record was read: nothing more is
};

struct hex_reader {
    BYTE *img;    // the image being built, copied to the buffer at the end
    WORD size;    // the part's: addresses from size on are refused
    struct hex_fault *fault;
    BIGINT line;  // counted from 1
    BIGINT base;  // from the last extended address record
    int state;
    int in_line;  // the CR ended a record (not a blank line)
    WORD digits;  // of the record so far
    BYTE rec[REC_MAX];
};

static BOOLEAN fail(struct hex_reader *r, BYTE why, BIGINT value)
{
    r->fault->why = why;
    r->fault->line = r->line;
    r->fault->value = value;
    return FALSE;
}

static BOOLEAN data_record(struct hex_reader *r, WORD count)
{
    BIGINT offset = ((BIGINT)r->rec[1] << 8) | r->rec[2];
    for (WORD i = 0; i < count; i++) {
        BIGINT addr = r->base + offset + i;
        if (addr >= r->size)
            return fail(r, HEX_RANGE, addr);
        r->img[addr] = r->rec[4 + i];
    }
    return TRUE;
}

// The record whose digits are in rec, at the end of its line.
static BOOLEAN record(struct hex_reader *r)
{
    if (r->digits < 10 || r->digits % 2)
        return fail(r, HEX_SYNTAX, 0);
    WORD count = r->rec[0];
    if (r->digits / 2 != count + 5)
        return fail(r, HEX_SYNTAX, 0);
    BYTE sum = 0;
    for (WORD i = 0; i < count + 5; i++)
        sum = (BYTE)(sum + r->rec[i]);
    if (sum != 0)
        return fail(r, HEX_CHECKSUM, 0);
    BYTE type = r->rec[3];
    switch (type) {
    case 0x00:
        return data_record(r, count);
    case 0x01:
        if (count != 0)
            return fail(r, HEX_SYNTAX, 0);
        r->state = AT_END;
        return TRUE;
    case 0x02:
    case 0x04:
        if (count != 2)
            return fail(r, HEX_SYNTAX, 0);
        r->base = ((BIGINT)r->rec[4] << 8) | r->rec[5];
        r->base <<= type == 0x02 ? 4 : 16;
        if (r->base >= r->size)
            return fail(r, HEX_RANGE, r->base);
        return TRUE;
    case 0x03:
    case 0x05:
        if (count != 4)
            return fail(r, HEX_SYNTAX, 0);
        return TRUE;
    default:
        return fail(r, HEX_TYPE, type);
    }
}

static BOOLEAN line_end(struct hex_reader *r)
{
    if (r->state == IN_RECORD || (r->state == AFTER_CR && r->in_line)) {
        if (!record(r))
            return FALSE;
    }
    if (r->state != AT_END)
        r->state = AT_LINE_START;
    r->line++;
    return TRUE;
}

static BOOLEAN feed(struct hex_reader *r, BYTE c)
{
    switch (r->state) {
    case AT_LINE_START:
        if (c == '\n')
            return line_end(r); // a blank line
        if (c == '\r') {
            r->state = AFTER_CR;
            r->in_line = 0;
            return TRUE;
        }
        if (c != ':')
            return fail(r, HEX_SYNTAX, 0);
        r->state = IN_RECORD;
        r->digits = 0;
        return TRUE;
    case IN_RECORD: {
        if (c == '\n')
            return line_end(r);
        if (c == '\r') {
            r->state = AFTER_CR;
            r->in_line = 1;
            return TRUE;
        }
        int v = digit(c);
        if (v < 0 || r->digits >= 2 * REC_MAX)
            return fail(r, HEX_SYNTAX, 0);
        BYTE *b = &r->rec[r->digits / 2];
        *b = r->digits % 2 ? (BYTE)(*b | v) : (BYTE)(v << 4);
        r->digits++;
        return TRUE;
    }
    case AFTER_CR:
        if (c != '\n')
            return fail(r, HEX_SYNTAX, 0); // a CR alone ends no line
        return line_end(r);
    default:
        return TRUE;
    }
}

BOOLEAN load_hex(int fptr, BYTE *buf, WORD n, BYTE *store, WORD size, struct hex_fault *fault)
{
    BYTE img[CODE_MAX];
    for (WORD addr = 0; addr < size; addr++)
        img[addr] = store[addr]; // what no record names stays as it was
    struct hex_reader r;
    r.img = img;
    r.size = size;
    r.fault = fault;
    r.line = 1;
    r.base = 0;
    r.state = AT_LINE_START;
    r.in_line = 0;
    r.digits = 0;

    BIGINT total = 0;
    for (;;) {
        for (WORD i = 0; i < n && r.state != AT_END; i++) {
            if (total >= HEX_MAX_FILE)
                return fail(&r, HEX_TOO_BIG, 0);
            total++;
            if (!feed(&r, buf[i]))
                return FALSE;
        }
        if (r.state == AT_END || n < size)
            break; // the end record, or the end of the file
        if (file_read(fptr, buf, size, &n))
            return FALSE; // a read error: the plain failure
    }
    // A last line without its line end.
    if ((r.state == IN_RECORD || r.state == AFTER_CR) && !line_end(&r))
        return FALSE;
    if (r.state != AT_END)
        return fail(&r, HEX_NO_END, 0);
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

// One record with its CR LF; the count of characters.
static WORD make_record(char *line, WORD addr, BYTE type, const BYTE *data, WORD count)
{
    char *p = line;
    *p++ = ':';
    BYTE head[4] = { (BYTE)count, (BYTE)(addr >> 8), (BYTE)addr, type };
    BYTE sum = 0;
    for (WORD i = 0; i < 4; i++) {
        p = put_hex(p, head[i]);
        sum = (BYTE)(sum + head[i]);
    }
    for (WORD i = 0; i < count; i++) {
        p = put_hex(p, data[i]);
        sum = (BYTE)(sum + data[i]);
    }
    p = put_hex(p, (BYTE)(0x100 - sum));
    *p++ = '\r';
    *p++ = '\n';
    return (WORD)(p - line);
}

static BOOLEAN put_line(int fptr, const char *line, WORD n)
{
    return file_write(fptr, (const BYTE *)line, n) == n ? TRUE : FALSE;
}

// The text goes out a record at a time; like a raw save, it replaces the
// target only once all of it is written.
BOOLEAN save_hex(const char *fname, const BYTE *store, WORD size)
{
    int fptr = file_create(fname);
    if (fptr < 0)
        return FALSE;
    return write_hex(fptr, store, size);
}

BOOLEAN write_hex(int fptr, const BYTE *store, WORD size)
{
    char line[LINE_OUT];
    for (WORD addr = 0; addr < size; addr += REC_OUT) {
        WORD n = make_record(line, addr, 0x00, store + addr, REC_OUT);
        if (!put_line(fptr, line, n)) {
            file_abort(fptr);
            return FALSE;
        }
    }
    WORD n = make_record(line, 0, 0x01, store, 0);
    if (!put_line(fptr, line, n)) {
        file_abort(fptr);
        return FALSE;
    }
    if (file_commit(fptr))
        return FALSE;
    return TRUE;
}
