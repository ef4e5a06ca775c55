// SPDX-License-Identifier: GPL-2.0-or-later
// clear_mem, load_data, save_data.
#include "image.h"
#include "../platform/platform.h"

void clear_mem(BYTE *data)
{
    for (WORD addr = 0; addr < CODE_SIZE; addr++)
        data[addr] = 0xFF; // the chip's erased value
}

// A raw file of any length loads: its first 2048 bytes, or all of a shorter
// one at addresses 0..n-1. On a read error the buffer keeps what it held:
// half an image would be programmed as readily as a whole one. The first
// block read also tells an Intel HEX file by its first line.
BOOLEAN load_data(const char *fname, BYTE *store, struct hex_fault *fault)
{
    BYTE block[CODE_SIZE];
    fault->why = HEX_NONE;
    int fptr = file_open(fname);
    if (fptr < 0)
        return FALSE;
    WORD got = 0;
    int err = file_read(fptr, block, CODE_SIZE, &got);
    if (!err && (hex_name(fname) || hex_first_line(block, got, got < CODE_SIZE))) {
        BOOLEAN ok = load_hex(fptr, block, got, store, fault);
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

// A raw save always writes exactly 2048 bytes. The target is replaced only
// once all of them are on disk, so a failed save leaves an existing file as
// it was.
BOOLEAN save_data(const char *fname, BYTE *store)
{
    if (hex_name(fname))
        return save_hex(fname, store);
    int fptr = file_create(fname);
    if (fptr < 0)
        return FALSE;
    WORD put = file_write(fptr, store, CODE_SIZE);
    if (put < CODE_SIZE) {
        file_abort(fptr);
        return FALSE;
    }
    if (file_commit(fptr))
        return FALSE;
    return TRUE;
}
