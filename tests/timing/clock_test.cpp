// SPDX-License-Identifier: GPL-2.0-or-later
// The real clock of the Linux programs, checked against CLOCK_MONOTONIC_RAW
// read independently. Only lower bounds: a loaded machine makes waits
// longer, never shorter.
#include "../../platform/platform.h"
#include "../../timing/timing.h"

#include <gtest/gtest.h>

#include <time.h>

namespace {

int64_t raw_ns()
{
    struct timespec ts;
    EXPECT_EQ(clock_gettime(CLOCK_MONOTONIC_RAW, &ts), 0);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

TEST(RealClock, NeverGoesBack)
{
    tinit();
    tread();
    BIGINT prev = tcount;
    for (int i = 0; i < 200000; i++) {
        tread();
        // Unsigned difference: the clock wraps modulo 2^32.
        ASSERT_LT((BIGINT)(tcount - prev), 0x80000000u) << "sample " << i;
        prev = tcount;
    }
    tend();
}

// Waits of n ticks last at least n - 1 whole ticks of 1,193,182 Hz: the
// samples are truncated to whole ticks, so n ticks between two samples
// mean more than n - 1 ticks of time.
TEST(RealClock, WaitLastsAtLeastItsTicks)
{
    tinit();
    for (BIGINT n : { 0u, 1u, 2u, 11u, 119u, 1193u, 3579u, 11931u, 17897u }) {
        int64_t t0 = raw_ns();
        xdelay(n);
        int64_t t1 = raw_ns();
        EXPECT_GE((t1 - t0) * TICK_HZ, ((int64_t)n - 1) * 1000000000) << n << " ticks";
    }
    tend();
}

} // namespace
