// The real clock on Linux: CLOCK_MONOTONIC_RAW (never set, never slewed)
// turned into ticks of the PC timer's 1,193,182 Hz input clock.
#include "linux.h"

#include <time.h>

enum { PIT_HZ = 1193182 };

uint64_t mono_ticks64(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    // Whole seconds and the fraction apart, so that nothing overflows.
    return (uint64_t)ts.tv_sec * PIT_HZ + (uint64_t)ts.tv_nsec * PIT_HZ / 1000000000u;
}

BIGINT mono_ticks(void)
{
    return (BIGINT)mono_ticks64(); // wraps modulo 2^32, like the PC's clock
}
