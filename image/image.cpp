// SPDX-License-Identifier: GPL-2.0-or-later
// clear_mem, the choice of a file's format, load_image, save_data, and the
// checksums of an image.
#include "image.h"
#include "../device/parts.h"
#include "../platform/platform.h"

void clear_mem(BYTE *data, WORD size)
{
    for (WORD addr = 0; addr < size; addr++)
        data[addr] = 0xFF; // the chip's erased value
}

BYTE load_format(const char *fname, const BYTE *block, WORD n, BOOLEAN at_end)
{
    BYTE by_name = save_format(fname);
    if (by_name != IMAGE_RAW)
        return by_name;
    if (hex_first_line(block, n, at_end))
        return IMAGE_HEX;
    if (srec_first_line(block, n, at_end))
        return IMAGE_SREC;
    return IMAGE_RAW;
}

BYTE save_format(const char *fname)
{
    if (hex_name(fname))
        return IMAGE_HEX;
    if (srec_name(fname))
        return IMAGE_SREC;
    return IMAGE_RAW;
}

// The rest of a raw file whose first size bytes were read: whether every
// byte of it is 0xFF, its whole length into r (reading stops once a byte
// is not, or past RAW_MAX).
static int raw_tail(int fptr, struct load_report *r)
{
    BYTE tail[256];
    WORD n = 0;
    BOOLEAN extra_ff = TRUE;
    do {
        if (file_read(fptr, tail, sizeof tail, &n) != 0) {
            r->stage = LOAD_READ;
            r->err = file_errno();
            return CB_FILE;
        }
        for (WORD i = 0; i < n; i++)
            if (tail[i] != 0xFF)
                extra_ff = FALSE;
        r->length += n;
    } while (n == sizeof tail && extra_ff && r->length <= RAW_MAX);
    if (!extra_ff || r->length > RAW_MAX) {
        r->stage = extra_ff ? LOAD_TOO_BIG : LOAD_LONG;
        return CB_FILE;
    }
    return CB_OK;
}

// The first block read also tells a text format by its first line.
static void report_start(struct load_report *r)
{
    r->stage = LOAD_DONE;
    r->err = 0;
    r->format = IMAGE_RAW;
    r->length = 0;
    r->fault.why = HEX_NONE;
    r->fault.line = 0;
    r->fault.value = 0;
}

int load_image(const char *fname, BYTE *store, WORD size, int rules, struct load_report *r)
{
    report_start(r);
    int fptr = file_open(fname);
    if (fptr < 0) {
        r->stage = LOAD_OPEN;
        r->err = file_errno();
        return CB_FILE;
    }
    return load_from(fptr, fname, store, size, rules, r);
}

int load_from(int fptr, const char *fname, BYTE *store, WORD size, int rules,
              struct load_report *r)
{
    BYTE block[CODE_MAX];
    report_start(r);
    WORD got = 0;
    int result = CB_OK;
    if (file_read(fptr, block, size, &got) != 0) {
        r->stage = LOAD_READ;
        r->err = file_errno();
        result = CB_FILE;
    } else if ((r->format = load_format(fname, block, got, got < size)) != IMAGE_RAW) {
        if (rules == LOAD_WHOLE)
            clear_mem(store, size);
        BOOLEAN ok = r->format == IMAGE_HEX ? load_hex(fptr, block, got, store, size, &r->fault)
                                            : load_srec(fptr, block, got, store, size, &r->fault);
        if (!ok) {
            r->stage = LOAD_TEXT;
            result = CB_FILE;
        }
    } else {
        r->length = got;
        if (rules == LOAD_WHOLE) {
            clear_mem(store, size);
            if (got == size)
                result = raw_tail(fptr, r);
        }
        for (WORD addr = 0; addr < got; addr++)
            store[addr] = block[addr];
    }
    file_close(fptr);
    return result;
}

// A raw save always writes exactly size bytes. The target is replaced only
// once all of them are on disk, so a failed save leaves an existing file as
// it was.
BOOLEAN save_data(const char *fname, const BYTE *store, WORD size)
{
    int fptr = file_create(fname);
    if (fptr < 0)
        return FALSE;
    return save_to(fptr, fname, store, size);
}

BOOLEAN save_to(int fptr, const char *fname, const BYTE *store, WORD size)
{
    switch (save_format(fname)) {
    case IMAGE_HEX:
        return write_hex(fptr, store, size);
    case IMAGE_SREC:
        return write_srec(fptr, store, size);
    default:
        break;
    }
    WORD put = file_write(fptr, store, size);
    if (put < size) {
        file_abort(fptr);
        return FALSE;
    }
    if (file_commit(fptr))
        return FALSE;
    return TRUE;
}

WORD sum16(const BYTE *data, WORD size)
{
    WORD sum = 0;
    for (WORD i = 0; i < size; i++)
        sum = (WORD)(sum + data[i]);
    return sum;
}

// The CRC-32 of zlib, PNG and Ethernet: polynomial 0xEDB88320 (reflected),
// initial value and final XOR 0xFFFFFFFF. Bit by bit: no table to keep.
BIGINT crc32(const BYTE *data, WORD size)
{
    BIGINT crc = 0xFFFFFFFFUL;
    for (WORD i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320UL & (0UL - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFUL;
}
