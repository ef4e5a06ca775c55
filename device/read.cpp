// SPDX-License-Identifier: GPL-2.0-or-later
// xread, verify, blank, signature: the operations that only read the chip.
// No address is sent: the byte read after addr XTAL1 pulses since the read
// opening is the byte at addr.
#include "device.h"
#include "../adapter/adapter.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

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

void xread(BYTE *cptr, BYTE *data, WORD size, BYTE *cdata)
{
    read_opening(M_READ_CODE, cptr, cdata);
    for (WORD addr = 0; addr < size; addr++) {
        data[addr] = read_byte();
        next_address(cptr);
    }
    xdelay(T_10MS);
    disable_read(cptr);
    xdelay(T_10MS);
}

BOOLEAN verify(BYTE *cptr, const BYTE *data, WORD size, const struct verify_sink *vs,
               BYTE *cdata)
{
    BOOLEAN flag = TRUE;
    read_opening(M_READ_CODE, cptr, cdata);
    for (WORD addr = 0; addr < size; addr++) {
        BYTE tmp = read_byte();
        if (tmp != data[addr]) {
            // The chip waits at this address while the caller reports it.
            if (vs && vs->mismatch)
                vs->mismatch(vs->ctx, addr, tmp, data[addr]);
            flag = FALSE;
        }
        next_address(cptr);
    }
    if (!flag && vs && vs->end)
        vs->end(vs->ctx);
    disable_read(cptr);
    return flag;
}

BOOLEAN blank(BYTE *cptr, WORD size, BYTE *cdata)
{
    BOOLEAN flag = TRUE;
    read_opening(M_READ_CODE, cptr, cdata);
    for (WORD addr = 0; addr < size; addr++) {
        if (read_byte() != 0xFF)
            flag = FALSE;
        next_address(cptr);
    }
    disable_read(cptr);
    return flag;
}

void signature(BYTE *cptr, BYTE *sig, BYTE *cdata)
{
    read_opening(M_READ_SIG, cptr, cdata);
    sig[0] = inp(pdata); // no settle wait before the first byte
    next_address(cptr);
    sig[1] = read_byte();
    next_address(cptr);
    sig[2] = read_byte();
    disable_read(cptr);
}
