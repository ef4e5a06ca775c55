// clear_mem, load_data, save_data.
#include "image.h"
#include "../platform/platform.h"

void clear_mem(BYTE *data)
{
    for (WORD addr = 0; addr < CODE_SIZE; addr++)
        data[addr] = 0xFF; // the chip's erased value
}

// A file of any length loads: its first 2048 bytes, or all of a shorter
// one at addresses 0..n-1. On a read error the buffer keeps what it held:
// half an image would be programmed as readily as a whole one.
BOOLEAN load_data(const char *fname, BYTE *store)
{
    BYTE block[CODE_SIZE];
    int fptr = file_open(fname);
    if (fptr < 0)
        return FALSE;
    WORD got = 0;
    int err = file_read(fptr, block, CODE_SIZE, &got);
    file_close(fptr);
    if (err)
        return FALSE;
    for (WORD addr = 0; addr < got; addr++)
        store[addr] = block[addr];
    return TRUE;
}

// Always writes exactly 2048 bytes. The target is replaced only once all of
// them are on disk, so a failed save leaves an existing file as it was.
BOOLEAN save_data(const char *fname, BYTE *store)
{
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
