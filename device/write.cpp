// SPDX-License-Identifier: GPL-2.0-or-later
// erase, program, lock: the operations that change the chip.
#include "device.h"
#include "../adapter/adapter.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

void erase(BYTE *cptr, BYTE *cdata)
{
    reset(cptr, cdata);
    set_function(M_ERASE, cptr, cdata);
    enable_RST(cptr, cdata);
    xdelay(T_15MS);
    pulse(cptr, 10000); // chip erase needs a 10 ms PROG pulse
    xdelay(T_10US);
    reset(cptr, cdata);
    xdelay(T_15MS);
}

int program(BYTE *cptr, const BYTE *data, WORD size, const struct progress_sink *ps,
            BYTE *cdata)
{
    reset(cptr, cdata);
    set_function(M_WRITE_CODE, cptr, cdata);
    enable_RST(cptr, cdata);
    xdelay(T_15MS);
    (void)sys_pulses_long(); // from here on, this run's pulses only
    if (ps)
        ps->step(ps->ctx, 0);
    for (WORD addr = 0; addr < size; addr++) {
        // The byte goes straight onto the data lines: the latch keeps
        // mode 7 at 12 V because its clock is not touched.
        outp(pdata, data[addr]);
        xdelay(T_100US);
        pulse(cptr, 100);
        xdelay(T_3MS); // byte write; RDY/BSY is not read
        pulse_XTAL1(cptr, 1000); // next address
        xdelay(T_100US);
        if (ps)
            ps->step(ps->ctx, (WORD)(addr + 1)); // between two bytes, never in a wait
    }
    disable_RST(cptr, cdata); // latches the shadow, not the last byte
    xdelay(T_15MS);
    reset(cptr, cdata);
    xdelay(T_15MS);
    return sys_pulses_long();
}

void lock(BYTE *cptr, int lbit, BYTE *cdata)
{
    BYTE mode;
    if (lbit == 1)
        mode = M_LOCK1;
    else if (lbit == 2)
        mode = M_LOCK2;
    else
        return; // no such lock bit: leave the adapter alone
    reset(cptr, cdata);
    set_function(mode, cptr, cdata);
    xdelay(T_10MS);
    enable_RST(cptr, cdata);
    xdelay(T_15MS);
    pulse(cptr, 100);
    xdelay(T_10US);
    reset(cptr, cdata);
    xdelay(T_15MS);
}
