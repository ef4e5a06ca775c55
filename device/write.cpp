// SPDX-License-Identifier: GPL-2.0-or-later
// erase, program, lock: the operations that change the chip.
#include "device.h"
#include "progress.h"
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

void program(BYTE *cptr, BYTE *data, BYTE *cdata)
{
    reset(cptr, cdata);
    set_function(M_WRITE_CODE, cptr, cdata);
    enable_RST(cptr, cdata);
    xdelay(T_15MS);
    con_puts("Attendere... Sto programmando il Chip!\n");
    (void)sys_pulses_long(); // from here on, this run's pulses only
    struct progress bar;
    progress_start(&bar);
    for (WORD addr = 0; addr < CODE_SIZE; addr++) {
        // The byte goes straight onto the data lines: the latch keeps
        // mode 7 at 12 V because its clock is not touched.
        outp(pdata, data[addr]);
        xdelay(T_100US);
        pulse(cptr, 100);
        xdelay(T_3MS); // byte write; RDY/BSY is not read
        pulse_XTAL1(cptr, 1000); // next address
        xdelay(T_100US);
        progress_step(&bar, addr + 1); // between two bytes, never in a wait
    }
    progress_end(&bar);
    disable_RST(cptr, cdata); // latches the shadow, not the last byte
    xdelay(T_15MS);
    reset(cptr, cdata);
    xdelay(T_15MS);
}

void pulse_report(void)
{
    int n = sys_pulses_long();
    if (n > 0)
        con_printf("Attenzione: %d impulsi di programmazione oltre 110 us: verifica il Chip (V).\n",
                   n);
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
