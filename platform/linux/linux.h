// What the Linux platform files share among themselves.
#ifndef CHIPBURN_LINUX_H
#define CHIPBURN_LINUX_H

#include "../types.h"

// True from disable_traps to enable_traps: the job-control keys reach the
// program as plain characters.
extern int traps_disabled;

// 1,193,182 Hz ticks from CLOCK_MONOTONIC_RAW: the whole count, and
// modulo 2^32 as the tick clock takes it.
uint64_t mono_ticks64(void);
BIGINT mono_ticks(void);

#endif
