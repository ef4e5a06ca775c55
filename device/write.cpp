// SPDX-License-Identifier: GPL-2.0-or-later
// erase, program, lock: the operations that change the chip.
#include "device.h"
#include "parts.h"
#include "steps.h"
#include "../timing/timing.h"

int idle(struct programmer *pg)
{
    reset(pg);
    return CB_OK;
}

// erase and lock: one PROG pulse of width us with RST at 12 V in mode,
// ready_wait after the mode (lock's) and 15 ms after RST rose.
static int one_pulse(struct programmer *pg, int stage, BYTE mode, BIGINT ready_wait, int16_t width)
{
    struct port *p = &pg->port;
    reset(pg);
    set_function(pg, mode);
    if (ready_wait)
        xdelay(p, ready_wait);
    enable_RST(pg);
    xdelay(p, T_15MS);
    BOOLEAN stopped = stop_asked(pg, stage, 0, 1);
    if (!stopped) {
        pulse(pg, width);
        xdelay(p, T_10US);
        (void)stop_asked(pg, stage, 1, 1); // done: nothing left to stop
    }
    reset(pg);
    xdelay(p, T_15MS);
    return stopped ? CB_STOPPED : CB_OK;
}

int erase(struct programmer *pg)
{
    return one_pulse(pg, STAGE_ERASE, M_ERASE, 0, 10000); // chip erase: a 10 ms PROG pulse
}

int program(struct programmer *pg, const BYTE *data, int how)
{
    struct port *p = &pg->port;
    WORD size = pg->part->size;
    reset(pg);
    set_function(pg, M_WRITE_CODE);
    enable_RST(pg);
    xdelay(p, T_15MS);
    pg->long_pulses = 0; // from here on, this run's pulses only
    BOOLEAN stopped = stop_asked(pg, STAGE_PROGRAM, 0, size);
    for (WORD addr = 0; addr < size && !stopped; addr++) {
        if (how == PROGRAM_SKIP_FF && data[addr] == 0xFF) {
            pulse_XTAL1(pg, 100); // next address, the cell left as it is
            xdelay(p, T_100US);
        } else {
            // The byte goes straight onto the data lines: the latch keeps
            // mode 7 at 12 V because its clock is not touched.
            p->ops->write_data(p, data[addr]);
            xdelay(p, T_100US);
            pulse(pg, 100);
            xdelay(p, T_3MS); // byte write; RDY/BSY is not read
            pulse_XTAL1(pg, 1000); // next address
            xdelay(p, T_100US);
        }
        // between two bytes, never in a wait
        stopped = stop_asked(pg, STAGE_PROGRAM, (WORD)(addr + 1), size);
    }
    disable_RST(pg); // latches the shadow, not the last byte
    xdelay(p, T_15MS);
    reset(pg);
    xdelay(p, T_15MS);
    return stopped ? CB_STOPPED : CB_OK;
}

int lock(struct programmer *pg, int lbit)
{
    if (lbit == 1)
        return one_pulse(pg, STAGE_LOCK, M_LOCK1, T_10MS, 100);
    if (lbit == 2)
        return one_pulse(pg, STAGE_LOCK, M_LOCK2, T_10MS, 100);
    return CB_BAD_ARG; // no such lock bit: leave the adapter alone
}
