// SPDX-License-Identifier: GPL-2.0-or-later
// tread, xdelay and the microseconds-to-ticks rule: the same on every
// platform, over whichever clock the port has.
#include "timing.h"
#include "../platform/platform.h"

void tread(struct port *p)
{
    p->tcount = p->ops->clock(p);
}

void xdelay(struct port *p, BIGINT xcount)
{
    tread(p);
    BIGINT count0 = p->tcount;
    do {
        tread(p);
    } while ((BIGINT)(p->tcount - count0) < xcount);
}

// time * 1.19318 truncated, in integers: for every time from 0 to 32767 the
// exact product lies at least 1/50000 from an integer, so this gives what
// the double product gives, and the 16-bit DOS build needs no floating
// point (a 386 without a 387 has none). 32767 * 119318 fits in 32 bits.
BIGINT us2ticks(int time)
{
    return (BIGINT)time * 119318u / 100000u;
}

BIGINT ticks_ms(BIGINT ticks)
{
    // Whole seconds, then the rest: (TICK_HZ - 1) * 1000 fits in 32 bits.
    return ticks / TICK_HZ * 1000u + ticks % TICK_HZ * 1000u / TICK_HZ;
}
