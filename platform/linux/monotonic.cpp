// SPDX-License-Identifier: GPL-2.0-or-later
// The real clock on Linux: CLOCK_MONOTONIC_RAW (never set, never slewed)
// turned into ticks of the PC timer's input clock.
#include "monotonic.h"
#include "../platform.h"

#include <stdlib.h>
#include <time.h>

uint64_t mono_ticks64(void)
{
    struct timespec ts;
    // CLOCK_MONOTONIC_RAW is there since Linux 2.6.28; a kernel without it
    // still has CLOCK_MONOTONIC. Without either no wait could be timed, and
    // a wait cut short is a chip written outside its datasheet: stop.
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) != 0 && clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        abort();
    // Whole seconds and the fraction apart, so that nothing overflows.
    return (uint64_t)ts.tv_sec * TICK_HZ + (uint64_t)ts.tv_nsec * TICK_HZ / 1000000000u;
}

BIGINT mono_ticks(void)
{
    return (BIGINT)mono_ticks64(); // wraps modulo 2^32, like the PC's clock
}
