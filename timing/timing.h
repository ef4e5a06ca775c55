// SPDX-License-Identifier: GPL-2.0-or-later
// Busy-wait delays and the fixed waits: the same on every platform, built
// on the platform's tick clock (tread and tcount, with the clock's rate
// TICK_HZ, in platform/platform.h).
#ifndef CHIPBURN_TIMING_H
#define CHIPBURN_TIMING_H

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
// 110 us by the same rule. The platforms' pulse hooks count the pulses that
// last longer (sys_pulses_long).
enum { T_110US = 131 };

// Busy-waits until the tick clock has moved at least xcount ticks from its
// first sample here (so never shorter; the platform's tinit comes first).
void xdelay(BIGINT xcount);

// t microseconds (0..32767) as ticks: t * 1.19318 truncated, as the double
// product gives it (computed exactly in integers, so DOS needs no floating
// point).
BIGINT us2ticks(int time);

#endif
