// SPDX-License-Identifier: GPL-2.0-or-later
// Motorola S-record image files (S19, S28, S37): reading them into the
// buffer, writing the buffer as S19.
//
// A record is 'S', its type digit, then hex digits for the bytes: count
// (of the bytes that follow it), address (2, 3 or 4 bytes, high first),
// data, checksum (the ones' complement of the sum of the others). Types:
// S0 header (its data a name or a comment), S1, S2 and S3 data with 2-,
// 3- and 4-byte addresses, S5 and S6 the count of data records before
// them (in the 2- or 3-byte address field), S7, S8 and S9 the end of the
// file with a start address (4, 3, 2 bytes), which means nothing to a
// programmer. S4 is no type.
//
// A file must end: with a termination record (S7, S8, S9; nothing after it
// is read), or with a count record that agrees, as srec_cat writes a file
// that has no start address. So a file cut short is refused either way.
#include "text.h"
#include "../platform/platform.h"

enum {
    REC_OUT = 16,                          // data bytes per S1 record written
    LINE_OUT = 2 + 2 * (3 + REC_OUT + 1) + 2 // S1, digits, CR LF
};

static const char HEADER[] = "chipburn"; // the S0 record's data
static_assert(sizeof HEADER - 1 <= REC_OUT, "the S0 record fits the line of an S1");

BOOLEAN srec_name(const char *fname)
{
    static const char *const ends[] = { ".s19", ".s28", ".s37", ".srec", ".mot" };
    return name_ends_in(fname, ends, sizeof ends / sizeof ends[0]);
}

// 'S', a digit, an even count of at least 8 hex digits (count, a 2-byte
// address, checksum), then CR, LF or the end of the file.
BOOLEAN srec_first_line(const BYTE *buf, WORD n, BOOLEAN at_end)
{
    if (n < 2 || buf[0] != 'S' || buf[1] < '0' || buf[1] > '9' || !text_block(buf, n))
        return FALSE;
    return digits_to_line_end(buf, 2, n, at_end, 8);
}

// --- reading ----------------------------------------------------------------

// The address field's bytes of each type; 0 for S4, which is none.
static const BYTE ADDR_BYTES[10] = { 2, 2, 3, 4, 0, 2, 3, 4, 3, 2 };

static BOOLEAN data_record(struct text_reader *r, BIGINT addr, const BYTE *data, WORD count)
{
    r->records++;
    for (WORD i = 0; i < count; i++) { // addr < size once past i = 0: no wrap
        if (addr + i >= r->size)
            return text_fail(r, HEX_RANGE, addr + i);
        r->img[addr + i] = data[i];
    }
    return TRUE;
}

static BOOLEAN record(struct text_reader *r, BYTE *line, WORD len)
{
    if (len < 2 || line[0] != 'S' || line[1] < '0' || line[1] > '9')
        return text_fail(r, SREC_SYNTAX, 0);
    BYTE type = (BYTE)(line[1] - '0');
    BYTE *rec = line; // the bytes, decoded in place
    WORD got;
    // The count, then as many bytes as it says: at least the checksum.
    if (!text_bytes(line + 2, len - 2, rec, 1 + 255, &got) || got < 2 || rec[0] != got - 1)
        return text_fail(r, SREC_SYNTAX, 0);
    BYTE sum = 0;
    for (WORD i = 0; i < got; i++)
        sum = (BYTE)(sum + rec[i]);
    if (sum != 0xFF)
        return text_fail(r, HEX_CHECKSUM, 0);
    WORD alen = ADDR_BYTES[type];
    if (alen == 0)
        return text_fail(r, SREC_TYPE, type);
    if (got < 1 + alen + 1)
        return text_fail(r, SREC_SYNTAX, 0);
    BIGINT addr = 0;
    for (WORD i = 0; i < alen; i++)
        addr = addr << 8 | rec[1 + i];
    const BYTE *data = rec + 1 + alen;
    WORD count = got - alen - 2; // less the count, the address and the checksum
    switch (type) {
    case 0:
        return TRUE; // the header: a name, nothing to load
    case 1:
    case 2:
    case 3:
        return data_record(r, addr, data, count);
    case 5:
    case 6:
        if (count != 0)
            return text_fail(r, SREC_SYNTAX, 0);
        if (addr != r->records)
            return text_fail(r, SREC_COUNT, r->records);
        r->complete = TRUE;
        return TRUE;
    default: // 7, 8, 9
        if (count != 0)
            return text_fail(r, SREC_SYNTAX, 0);
        r->complete = TRUE;
        r->stop = TRUE;
        return TRUE;
    }
}

static const struct text_format SREC = { record, SREC_SYNTAX, SREC_NO_END, SREC_TOO_BIG };

BOOLEAN load_srec(int fptr, BYTE *buf, WORD n, BYTE *store, WORD size, struct hex_fault *fault)
{
    return load_text(fptr, buf, n, store, size, fault, &SREC);
}

// --- writing ----------------------------------------------------------------

// One record of type "S0" to "S9" with a 2-byte address; the count of
// characters.
static WORD make_record(char *line, const char *type, WORD addr, const BYTE *data, WORD count)
{
    BYTE head[3] = { (BYTE)(2 + count + 1), (BYTE)(addr >> 8), (BYTE)addr };
    return text_record(line, type, head, 3, data, count, FALSE);
}

// S0 with the header, an S1 record for every 16 bytes, S9 with start
// address 0, where the 8051 starts; CR LF, as the Intel HEX save.
BOOLEAN write_srec(int fptr, const BYTE *store, WORD size)
{
    char line[LINE_OUT];
    WORD n = make_record(line, "S0", 0, (const BYTE *)HEADER, sizeof HEADER - 1);
    BOOLEAN ok = text_put(fptr, line, n);
    for (WORD addr = 0; ok && addr < size; addr += REC_OUT) {
        n = make_record(line, "S1", addr, store + addr, REC_OUT);
        ok = text_put(fptr, line, n);
    }
    if (ok) {
        n = make_record(line, "S9", 0, store, 0);
        ok = text_put(fptr, line, n);
    }
    if (!ok) {
        file_abort(fptr);
        return FALSE;
    }
    if (file_commit(fptr))
        return FALSE;
    return TRUE;
}
