// SPDX-License-Identifier: GPL-2.0-or-later
// Intel HEX image files: reading the records of a toolchain's output into
// the buffer, writing the buffer as records of 16 bytes.
//
// A record is ':', then hex digits for the bytes: count, address (high,
// low), type, count data bytes, checksum (the two's complement of the sum
// of the others). Types: 00 data, 01 end of file, 02 extended segment
// address (value x 16), 04 extended linear address (value x 65536), 03 and
// 05 start addresses, which mean nothing to a programmer.
#include "text.h"
#include "../platform/platform.h"

enum {
    REC_OUT = 16,                 // data bytes per record written
    LINE_OUT = 1 + 2 * (5 + REC_OUT) + 2 // ':', digits, CR LF
};

BOOLEAN hex_name(const char *fname)
{
    static const char *const ends[] = { ".hex", ".ihx", ".ihex" };
    return name_ends_in(fname, ends, sizeof ends / sizeof ends[0]);
}

// ':', an even count of at least 10 hex digits, then CR, LF or the end of
// the file.
BOOLEAN hex_first_line(const BYTE *buf, WORD n, BOOLEAN at_end)
{
    if (n == 0 || buf[0] != ':' || !text_block(buf, n))
        return FALSE;
    return digits_to_line_end(buf, 1, n, at_end, 10);
}

// --- reading ----------------------------------------------------------------

static BOOLEAN data_record(struct text_reader *r, const BYTE *rec, WORD count)
{
    BIGINT offset = ((BIGINT)rec[1] << 8) | rec[2];
    for (WORD i = 0; i < count; i++) {
        BIGINT addr = r->base + offset + i;
        if (addr >= r->size)
            return text_fail(r, HEX_RANGE, addr);
        r->img[addr] = rec[4 + i];
    }
    return TRUE;
}

static BOOLEAN record(struct text_reader *r, BYTE *line, WORD len)
{
    BYTE *rec = line; // the bytes, decoded in place
    WORD got;
    if (line[0] != ':' || !text_bytes(line + 1, len - 1, rec, REC_MAX, &got) || got < 5)
        return text_fail(r, HEX_SYNTAX, 0);
    WORD count = rec[0];
    if (got != count + 5)
        return text_fail(r, HEX_SYNTAX, 0);
    BYTE sum = 0;
    for (WORD i = 0; i < got; i++)
        sum = (BYTE)(sum + rec[i]);
    if (sum != 0)
        return text_fail(r, HEX_CHECKSUM, 0);
    BYTE type = rec[3];
    switch (type) {
    case 0x00:
        return data_record(r, rec, count);
    case 0x01:
        if (count != 0)
            return text_fail(r, HEX_SYNTAX, 0);
        r->complete = TRUE;
        r->stop = TRUE;
        return TRUE;
    case 0x02:
    case 0x04:
        if (count != 2)
            return text_fail(r, HEX_SYNTAX, 0);
        r->base = ((BIGINT)rec[4] << 8) | rec[5];
        r->base <<= type == 0x02 ? 4 : 16;
        if (r->base >= r->size)
            return text_fail(r, HEX_RANGE, r->base);
        return TRUE;
    case 0x03:
    case 0x05:
        if (count != 4)
            return text_fail(r, HEX_SYNTAX, 0);
        return TRUE;
    default:
        return text_fail(r, HEX_TYPE, type);
    }
}

static const struct text_format HEX = { record, HEX_SYNTAX, HEX_NO_END, HEX_TOO_BIG };

BOOLEAN load_hex(int fptr, BYTE *buf, WORD n, BYTE *store, WORD size, struct hex_fault *fault)
{
    return load_text(fptr, buf, n, store, size, fault, &HEX);
}

// --- writing ----------------------------------------------------------------

// One record with its CR LF; the count of characters.
static WORD make_record(char *line, WORD addr, BYTE type, const BYTE *data, WORD count)
{
    BYTE head[4] = { (BYTE)count, (BYTE)(addr >> 8), (BYTE)addr, type };
    return text_record(line, ":", head, 4, data, count, TRUE);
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
        if (!text_put(fptr, line, n)) {
            file_abort(fptr);
            return FALSE;
        }
    }
    WORD n = make_record(line, 0, 0x01, store, 0);
    if (!text_put(fptr, line, n)) {
        file_abort(fptr);
        return FALSE;
    }
    if (file_commit(fptr))
        return FALSE;
    return TRUE;
}
