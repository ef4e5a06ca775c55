// SPDX-License-Identifier: GPL-2.0-or-later
// Busy-wait delays and the fixed waits: the same on every platform, built
// on the tick clock of the port (struct port's clock, TICK_HZ ticks a
// second, in platform/platform.h).
#ifndef CHIPBURN_TIMING_H
#define CHIPBURN_TIMING_H

#include "../platform/port.h"
#include "../platform/types.h"

// Fixed waits in ticks: the microseconds-to-ticks rule applied to
// 10 us .. 15 ms.
enum {
    T_10US = 11,
    T_100US = 119,
    T_1MS = 1193,
    T_3MS = 3579,
    T_10MS = 11931,
    T_15MS = 17897
};

// Not a wait: the longest byte or lock-bit PROG pulse the datasheet allows,
// 110 us by the same rule. The ports' pulse hooks tell the pulses that
// last longer (port_ops.pulse_end).
enum { T_110US = 131 };

// One sample of p's clock into p->tcount.
void tread(struct port *p);

// Busy-waits until p's clock has moved at least xcount ticks from its
// first sample here (so never shorter; the port's clock_start comes first).
void xdelay(struct port *p, BIGINT xcount);

// t microseconds (0..32767) as ticks: t * 1.19318 truncated, as the double
// product gives it (computed exactly in integers, so DOS needs no floating
// point).
BIGINT us2ticks(int time);

// A count of ticks as milliseconds, truncated (in 32 bits, for any count).
BIGINT ticks_ms(BIGINT ticks);

#endif
