// SPDX-License-Identifier: GPL-2.0-or-later
// The real clock of chipburn's ppdev ports, checked against
// CLOCK_MONOTONIC_RAW read independently. Only lower bounds: a loaded
// machine makes waits longer, never shorter. The port is one of the fake
// ppdev's: no device is touched.
#include "../linux/fake_ppdev.h"

#include "../../platform/linux/ppdev.h"
#include "../../platform/platform.h"
#include "../../platform/port.h"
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

class RealClock : public ::testing::Test {
protected:
    struct port p = {};

    void SetUp() override
    {
        fakepp::reset();
        struct port_error e;
        ASSERT_EQ(ppdev_open_lpt(&p, 1, &e), CB_OK);
        p.ops->clock_start(&p);
    }

    void TearDown() override
    {
        if (!port_open(&p))
            return;
        p.ops->clock_stop(&p);
        struct port_fault f;
        port_close(&p, &f);
    }
};

TEST_F(RealClock, NeverGoesBack)
{
    tread(&p);
    BIGINT prev = p.tcount;
    for (int i = 0; i < 200000; i++) {
        tread(&p);
        // Unsigned difference: the clock wraps modulo 2^32.
        ASSERT_LT((BIGINT)(p.tcount - prev), 0x80000000u) << "sample " << i;
        prev = p.tcount;
    }
}

// Waits of n ticks last at least n - 1 whole ticks of 1,193,182 Hz: the
// samples are truncated to whole ticks, so n ticks between two samples
// mean more than n - 1 ticks of time.
TEST_F(RealClock, WaitLastsAtLeastItsTicks)
{
    for (BIGINT n : { 0u, 1u, 2u, 11u, 119u, 1193u, 3579u, 11931u, 17897u }) {
        int64_t t0 = raw_ns();
        xdelay(&p, n);
        int64_t t1 = raw_ns();
        EXPECT_GE((t1 - t0) * TICK_HZ, ((int64_t)n - 1) * 1000000000) << n << " ticks";
    }
}

} // namespace
