// SPDX-License-Identifier: GPL-2.0-or-later
// xread, verify, blank, signature: the operations that only read the chip.
// No address is sent: the byte read after addr XTAL1 pulses since the read
// opening is the byte at addr.
#include "device.h"
#include "../adapter/adapter.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

enum {
    ENTRIES_PER_LINE = 6, // mismatch list: 6 entries of 12 characters
    LINES_PER_PAGE = 22
};

static void read_opening(BYTE mode, BYTE *cptr, BYTE *cdata)
{
    reset(cptr, cdata);
    set_function(mode, cptr, cdata); // turns the lines to input already
    xdelay(T_10MS);
    enable_read(cptr);
    xdelay(T_10MS);
}

// One address: settle, read the chip's byte. The caller uses it, then
// next_address moves the chip on.
static BYTE read_byte(void)
{
    xdelay(T_100US);
    return inp(pdata);
}

static void next_address(BYTE *cptr)
{
    pulse_XTAL1(cptr, 100);
}

static void key_prompt(void)
{
    con_line("\nPremi un tasto per continuare");
    con_key();
    con_clear();
}

void xread(BYTE *cptr, BYTE *data, BYTE *cdata)
{
    read_opening(M_READ_CODE, cptr, cdata);
    for (WORD addr = 0; addr < CODE_SIZE; addr++) {
        data[addr] = read_byte();
        next_address(cptr);
    }
    xdelay(T_10MS);
    disable_read(cptr);
    xdelay(T_10MS);
}

BOOLEAN verify(BYTE *cptr, BYTE *data, BYTE *cdata)
{
    BOOLEAN flag = TRUE;
    read_opening(M_READ_CODE, cptr, cdata);
    WORD nlines = 0;
    WORD nrec = 0;
    for (WORD addr = 0; addr < CODE_SIZE; addr++) {
        BYTE tmp = read_byte();
        if (tmp != data[addr]) {
            // The chip waits at this address while the operator reads.
            if (flag)
                con_clear();
            con_printf("?%.4X=%.2X#%.2X ", addr, tmp, data[addr]);
            nrec++;
            if (nrec == ENTRIES_PER_LINE) {
                nrec = 0;
                con_puts("\n");
                nlines++;
                if (nlines == LINES_PER_PAGE) {
                    nlines = 0;
                    key_prompt();
                }
            }
            flag = FALSE;
        }
        next_address(cptr);
    }
    if (!flag)
        key_prompt();
    disable_read(cptr);
    return flag;
}

BOOLEAN blank(BYTE *cptr, BYTE *cdata)
{
    BOOLEAN flag = TRUE;
    read_opening(M_READ_CODE, cptr, cdata);
    for (WORD addr = 0; addr < CODE_SIZE; addr++) {
        if (read_byte() != 0xFF)
            flag = FALSE;
        next_address(cptr);
    }
    disable_read(cptr);
    return flag;
}

void signature(BYTE *cptr, BYTE *cdata)
{
    read_opening(M_READ_SIG, cptr, cdata);
    BYTE tmp1 = inp(pdata); // no settle wait before the first byte
    next_address(cptr);
    BYTE tmp2 = read_byte();
    next_address(cptr);
    BYTE tmp3 = read_byte();
    con_printf("signature byte 1:  %.2X\n", tmp1);
    con_printf("signature byte 2:  %.2X\n", tmp2);
    con_printf("signature byte 3:  %.2X\n", tmp3);
    disable_read(cptr);
}
