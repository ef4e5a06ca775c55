// SPDX-License-Identifier: GPL-2.0-or-later
// clear_mem, the choice of a file's format, load_data, save_data.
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

// A raw file of any length loads: its first size bytes, or all of a shorter
// one at addresses 0..n-1. On a read error the buffer keeps what it held:
// half an image would be programmed as readily as a whole one. The first
// block read also tells a text format by its first line.
BOOLEAN load_data(const char *fname, BYTE *store, WORD size, struct hex_fault *fault)
{
    BYTE block[CODE_MAX];
    fault->why = HEX_NONE;
    int fptr = file_open(fname);
    if (fptr < 0)
        return FALSE;
    WORD got = 0;
    int err = file_read(fptr, block, size, &got);
    BYTE format = IMAGE_RAW;
    if (!err)
        format = load_format(fname, block, got, got < size);
    if (format != IMAGE_RAW) {
        BOOLEAN ok = format == IMAGE_HEX ? load_hex(fptr, block, got, store, size, fault)
                                         : load_srec(fptr, block, got, store, size, fault);
        file_close(fptr);
        return ok;
    }
    file_close(fptr);
    if (err)
        return FALSE;
    for (WORD addr = 0; addr < got; addr++)
        store[addr] = block[addr];
    return TRUE;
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
