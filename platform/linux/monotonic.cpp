// The real clock on Linux: CLOCK_MONOTONIC_RAW (never set, never slewed)
// turned into ticks of the PC timer's 1,193,182 Hz input clock.
#include "linux.h"

#include <time.h>

enum { PIT_HZ = 1193182 };

BIGINT mono_ticks(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    // Whole seconds and the fraction apart, so that nothing overflows.
    uint64_t ticks = (uint64_t)ts.tv_sec * PIT_HZ +
                     (uint64_t)ts.tv_nsec * PIT_HZ / 1000000000u;
    return (BIGINT)ticks; // wraps modulo 2^32, like the PC's clock
}
