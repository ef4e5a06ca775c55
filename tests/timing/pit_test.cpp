// SPDX-License-Identifier: GPL-2.0-or-later
// The tick clock on the simulated PC timer.
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

const farptr BIOS_TICK = { 0xFF53, 0xF000 }; // the BIOS's 1Ch handler (IRET)

struct Clock : testing::Test {
    int bios_calls = 0; // runs of the 1Ch handler found at start
    WORD base = 0;      // tticks at tinit

    void SetUp() override { boot(); }

    void TearDown() override
    {
        EXPECT_EQ(pc::errors, std::vector<std::string>{});
        EXPECT_EQ(pc::lost, 0);
    }

    void boot()
    {
        load_program();
        bios_calls = 0;
        pc::vec[0x1C] = BIOS_TICK;
        pc::code(BIOS_TICK, [this] { bios_calls++; });
    }

    void start(WORD ticks = 0)
    {
        tticks = ticks;
        base = ticks;
        tinit();
    }

    // What a sample latched at time t must hold: one tick per tick from
    // base:0000 at the load of the count.
    BIGINT truth(uint64_t t) const
    {
        return ((BIGINT)base << 16) + (BIGINT)(t - pc::loaded_at);
    }

    // Runs the main flow until the next reload is `before` ticks away.
    void before_reload(uint64_t before) { pc::run(pc::next_reload() - pc::now - before); }

    static int latches(size_t from)
    {
        int n = 0;
        for (size_t i = from; i < pc::log.size(); i++)
            n += pc::log[i].rw == 'W' && pc::log[i].port == 0x43 && pc::log[i].value == 0x00;
        return n;
    }
};

std::string writes(size_t from)
{
    std::string s;
    char buf[16];
    for (size_t i = from; i < pc::log.size(); i++) {
        if (pc::log[i].rw != 'W')
            continue;
        snprintf(buf, sizeof buf, "%s%02X:%02X", s.empty() ? "" : " ", pc::log[i].port, pc::log[i].value);
        s += buf;
    }
    return s;
}

TEST_F(Clock, SimulatedTimerCountsAsTheHardware)
{
    pc::lag = pc::NEVER;
    WORD c = pc::count();
    pc::run(10);
    EXPECT_EQ((WORD)(c - pc::count()), 20) << "mode 3 falls two per tick";

    start();
    EXPECT_EQ(pc::mode, 2);
    c = pc::count();
    pc::run(10);
    EXPECT_EQ((WORD)(c - pc::count()), 10) << "mode 2 falls one per tick";

    before_reload(1);
    EXPECT_EQ(pc::count(), 1);
    EXPECT_FALSE(pc::irr);
    pc::run(1);
    EXPECT_EQ(pc::count(), 0); // 65536
    EXPECT_TRUE(pc::irr);
    EXPECT_EQ(tticks, 0);
    pc::deliver();
    EXPECT_FALSE(pc::irr);
    EXPECT_EQ(tticks, 1);
    EXPECT_EQ(bios_calls, 1);
}

// The interrupt taken at one boundary of the first attempt (access k of the
// sample, before or after it; k < 0: not during the sample).
struct Interleaving {
    const char *what;
    uint64_t since_reload; // the reload this long before the latch; 0: just after it
    int k;
    bool after;
    int attempts;
};

const Interleaving interleavings[] = {
    { "between the copy and the latch", 10, 0, false, 2 },
    { "between the latch and the low byte", 10, 1, false, 2 },
    { "between the two byte reads", 10, 2, false, 2 },
    { "after the byte reads", 10, 2, true, 2 },
    { "between the request register command and its read", 10, 4, false, 2 },
    { "after the request register read", 10, 4, true, 2 },
    { "not during the sample, the interrupt late", 10, -1, false, 1 },
    { "reload after the latch, between the byte reads", 0, 2, false, 2 },
    { "reload after the latch, after the byte reads", 0, 2, true, 2 },
    { "reload after the latch, not during the sample", 0, -1, false, 1 },
};

TEST_F(Clock, SampleDuringWhichTheInterruptComesIsTakenAgain)
{
    for (const Interleaving &c : interleavings) {
        SCOPED_TRACE(c.what);
        boot();
        pc::lag = pc::NEVER;
        start(0x1234);
        if (c.since_reload > 0) {
            before_reload(0);
            pc::run(c.since_reload - pc::cost); // the latch takes one access
        } else {
            before_reload(1 + pc::cost);
        }
        int first = (int)pc::log.size();
        pc::boundary = [&](int n, bool after) {
            if (n == first + c.k && after == c.after)
                pc::deliver();
        };
        tread(&pit_port);
        pc::boundary = nullptr;
        EXPECT_EQ(latches(first), c.attempts);
        EXPECT_EQ(pit_port.tcount, truth(pc::latched_at));
        EXPECT_EQ(tticks, c.k < 0 ? 0x1234 : 0x1235);
        EXPECT_EQ(bios_calls, c.k < 0 ? 0 : 1);
    }
}

// Back-to-back samples across a reload, with the interrupt taken late by
// every lag up to nearly half a period and the reload falling on every step
// of a sample; also across the wrap of tticks. Every sample must be exactly
// the time of its latch, so the clock never goes back.
TEST_F(Clock, LateInterruptNeverMakesTheClockGoBack)
{
    const uint64_t lags[] = { 0, 1, 2, 3, 4, 5, 7, 11, 100, 1000, 0x4000, 0x7F00 };
    for (WORD b : { 0x0000, 0xFFFF }) {
        for (uint64_t cost : { 1, 2, 3 }) {
            for (uint64_t lag : lags) {
                for (uint64_t phase = 0; phase < 12 * cost; phase++) {
                    SCOPED_TRACE(testing::Message() << "tticks " << b << " cost " << cost
                                                    << " lag " << lag << " phase " << phase);
                    boot();
                    start(b);
                    pc::cost = cost;
                    pc::lag = lag;
                    before_reload(phase + 1);
                    uint64_t until = pc::next_reload() + lag + 12 * cost;
                    tread(&pit_port);
                    BIGINT prev = pit_port.tcount;
                    while (pc::now < until) {
                        tread(&pit_port);
                        ASSERT_EQ(pit_port.tcount, truth(pc::latched_at));
                        ASSERT_LT((BIGINT)(pit_port.tcount - prev), 0x80000000u) << "went back";
                        prev = pit_port.tcount;
                    }
                    ASSERT_EQ(pc::interrupts, 1);
                    ASSERT_EQ(bios_calls, 1);
                    ASSERT_EQ(tticks, (WORD)(b + 1));
                }
            }
        }
    }
}

struct sample {
    BIGINT value;
    uint64_t latched; // when the accepted attempt latched the count
};

// The samples that xdelay(&pit_port, n) takes. Right after each latch, pit_port.tcount still
// holds the sample before it; a retry shows that sample a second time.
std::vector<sample> wait(BIGINT n)
{
    std::vector<sample> s;
    uint64_t last = pc::latched_at;
    pc::boundary = [&](int, bool after) {
        const pc::access &a = pc::log.back();
        if (!after || a.rw != 'W' || a.port != 0x43 || a.value != 0x00)
            return;
        if (s.empty() || s.back().value != pit_port.tcount)
            s.push_back({ pit_port.tcount, last });
        last = pc::latched_at;
    };
    xdelay(&pit_port, n);
    pc::boundary = nullptr;
    s.push_back({ pit_port.tcount, pc::latched_at });
    s.erase(s.begin()); // what pit_port.tcount held before the wait
    return s;
}

TEST_F(Clock, ZeroWaitTakesTwoSamples)
{
    start();
    pc::run(1000);
    size_t first = pc::log.size();
    xdelay(&pit_port, 0);
    EXPECT_EQ(latches(first), 2);
}

// xdelay(&pit_port, n) returns at the first sample n or more past its first one, and
// more than n - 1 ticks have passed between the two.
TEST_F(Clock, WaitEndsAtTheFirstSampleFarEnough)
{
    for (uint64_t cost : { 1, 3 }) {
        for (BIGINT n : { 1u, 2u, 5u, 11u, 119u, 1193u, 17897u, 65535u, 65536u, 65537u, 200000u }) {
            SCOPED_TRACE(testing::Message() << "cost " << cost << " n " << n);
            boot();
            start();
            pc::cost = cost;
            pc::run(1000);
            std::vector<sample> s = wait(n);
            ASSERT_GE(s.size(), 2u);
            for (size_t i = 1; i + 1 < s.size(); i++)
                ASSERT_LT(s[i].value - s[0].value, n) << "sample " << i;
            EXPECT_GE(s.back().value - s[0].value, n);
            EXPECT_GE(s.back().latched - s[0].latched, n);
        }
    }
}

// A wait spanning a reload of channel 0, or the wrap of tticks from 0xFFFF
// to 0, lasts as long as one that spans neither: n ticks and at most two
// attempts of a sample more.
TEST_F(Clock, WaitsAcrossReloadAndWrapLastAsLongAsAnyOther)
{
    const BIGINT n = 5000;
    const uint64_t cost = 2;
    const uint64_t slack = 2 * 5 * cost;
    struct { WORD tticks; uint64_t before; uint64_t lag; } cases[] = {
        { 0x0100, 20000, 0 },  // no reload on the way
        { 0x0100, 2500, 0 },   // a reload half-way
        { 0x0100, 2500, 300 }, // the same, the interrupt late
        { 0x0100, 1, 0 },      // a reload at the first sample
        { 0xFFFF, 2500, 0 },   // the wrap half-way
        { 0xFFFF, 2500, 4000 }, // the wrap, the interrupt after the wait
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "tticks " << c.tticks << " before " << c.before << " lag " << c.lag);
        boot();
        start(c.tticks);
        pc::cost = cost;
        pc::lag = c.lag;
        before_reload(c.before);
        std::vector<sample> s = wait(n);
        uint64_t lasted = s.back().latched - s[0].latched;
        EXPECT_GE(lasted, n);
        EXPECT_LE(lasted, n + slack);
        EXPECT_EQ(s.back().value - s[0].value, lasted);
    }
}

TEST_F(Clock, TendWithoutTinitSetsMode3AndLeavesTheVector)
{
    pc::run(12345);
    tend();
    EXPECT_EQ(writes(0), "43:36 40:00 40:00");
    EXPECT_EQ(pc::mode, 3);
    EXPECT_EQ(pc::reload, 65536u);
    EXPECT_TRUE(pc::sets.empty());
    EXPECT_EQ(pc::vec[0x1C], BIOS_TICK);
}

// From tinit to tend the handler found on 1Ch runs once per timer
// interrupt, behind timer_isr; tend gives it the vector back.
TEST_F(Clock, PreviousHandlerRunsWhileTheClockRunsAndGetsTheVectorBack)
{
    const farptr tsr = { 0x0067, 0x2345 };
    int tsr_calls = 0;
    pc::code(tsr, [&] { tsr_calls++; });
    pc::vec[0x1C] = tsr;
    pc::run(30000);

    tinit();
    EXPECT_EQ(writes(0), "43:34 40:00 40:00");
    EXPECT_EQ(pc::mode, 2);
    EXPECT_EQ(pc::reload, 65536u);
    EXPECT_EQ(pc::vec[0x1C], pc::TIMER_ENTRY);

    xdelay(&pit_port, 5 * 65536);
    EXPECT_GE(pc::interrupts, 5);
    EXPECT_EQ(tsr_calls, pc::interrupts);
    EXPECT_EQ(tticks, pc::interrupts);

    size_t first = pc::log.size();
    tend();
    EXPECT_EQ(writes(first), "43:36 40:00 40:00");
    EXPECT_EQ(pc::vec[0x1C], tsr);
    EXPECT_EQ(pc::mode, 3);

    WORD frozen = tticks;
    pc::run(3 * 65536);
    EXPECT_EQ(tsr_calls, pc::interrupts);
    EXPECT_EQ(tticks, frozen);
    EXPECT_EQ(bios_calls, 0);
}

} // namespace
