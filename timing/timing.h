// Tick clock, busy-wait delays and break-key hooks.
//
// A tick is one period of the PC interval timer's input clock, 1,193,182 Hz
// (about 0.838 us). The tick clock is a 32-bit count of ticks that wraps
// about once an hour; only differences of two samples mean anything.
#ifndef CHIPBURN_TIMING_H
#define CHIPBURN_TIMING_H

#include "../platform/types.h"

// Fixed waits: the microseconds-to-ticks rule applied to 10 us .. 15 ms.
enum {
    T_10US = 11,
    T_100US = 119,
    T_1MS = 1193,
    T_3MS = 3579,
    T_10MS = 11931,
    T_15MS = 17897
};

extern BIGINT tcount; // last sample of the tick clock, written by tread

void tinit(void);  // start the clock (before the first tread or xdelay)
void tend(void);   // give the timer back (after the last xdelay)
void tread(void);  // one sample of the tick clock into tcount
void xdelay(BIGINT xcount); // busy-wait until the clock has moved xcount ticks

// t microseconds as ticks: t * 1.19318 truncated, as the double product
// gives it (computed exactly in integers, so DOS needs no floating point).
BIGINT us2ticks(int time);

// Ctrl-C and Ctrl-Break (and on Linux the other job-control keys) do nothing
// from disable_traps to enable_traps.
void disable_traps(void);
void enable_traps(void);

#endif
