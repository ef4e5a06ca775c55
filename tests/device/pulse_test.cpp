// SPDX-License-Identifier: GPL-2.0-or-later
// P on the bench with the virtual clock: where its progress line falls
// among the port accesses of the trace, and the warning for programming
// pulses that a busy machine stretched past 110 us (the stretch setting).
#include "../../adapter/adapter.h"
#include "../../device/device.h"
#include "../../front/texts.h"
#include "../../sim/sim.h"
#include "../sim/hand.h"
#include "../support/fake.h"
#include "../support/shown.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct traced {
    unsigned long long tick;
    std::string what; // "W C 07", "W D 5A", "R D 1E"
};

class Pulses : public Hand {
protected:
    BYTE image[CODE_SIZE];

    // A bench whose PROG pulses are stretched as given.
    void start(const char *stretch = nullptr)
    {
        Hand::start(nullptr, stretch);
        fake::clock_sample = &pg.port.tcount;
    }

    void SetUp() override
    {
        fake::clear();
        for (int i = 0; i < CODE_SIZE; i++)
            image[i] = (BYTE)(i * 11 + 7);
    }

    static std::vector<traced> accesses()
    {
        std::vector<traced> v;
        std::istringstream in(sim_trace());
        std::string line;
        while (std::getline(in, line)) {
            size_t sp = line.find(' ');
            if (line.compare(sp + 1, 1, "!") != 0)
                v.push_back({ std::stoull(line), line.substr(sp + 1) });
        }
        return v;
    }

    std::vector<int> long_pulses() const
    {
        std::vector<int> v;
        for (int i = 0; i < sim_nfindings(); i++)
            if (sim_finding(i)->rule == RULE_PROG_WIDTH)
                v.push_back(i);
        return v;
    }
};

} // namespace

// Each update of the line comes after a byte's XTAL1 pulse and its whole
// 119-tick wait and before the next byte, with no clock sample between it
// and that byte; the lines and the clock are those of a run without it.
TEST_F(Pulses, ProgressLineFallsBetweenBytesOnly)
{
    start();
    shown::program(&pg, image);
    std::vector<traced> plain = accesses();
    ASSERT_GT(plain.size(), 5u * CODE_SIZE);

    start();
    fake::tty_cols = 80;
    shown::program(&pg, image);
    std::vector<traced> with = accesses();
    ASSERT_EQ(with.size(), plain.size());
    for (size_t i = 0; i < with.size(); i++) {
        ASSERT_EQ(with[i].tick, plain[i].tick) << i;
        ASSERT_EQ(with[i].what, plain[i].what) << i;
    }
    EXPECT_EQ(sim_nfindings(), 0);

    ASSERT_EQ(fake::statuses.size(), 65u);
    for (size_t k = 0; k < fake::statuses.size(); k++) {
        SCOPED_TRACE(k);
        unsigned long long t = fake::statuses[k].tick;
        size_t next = 0;
        while (next < with.size() && with[next].tick < t)
            next++;
        ASSERT_LT(next, with.size());
        EXPECT_EQ(with[next].tick, t);            // no sample until the next access
        EXPECT_EQ(with[next].what.substr(0, 3), "W D"); // a byte, or disable_RST's latch
        if (k == 0)
            continue;
        EXPECT_EQ(with[next - 1].what, "W C 07"); // XTAL1 back up
        EXPECT_EQ(t - with[next - 1].tick, 120u); // and its 119 ticks waited out
    }
}

// Pulses stretched past 131 ticks (110 us) are counted, those stretched
// to exactly 131 are not, and the count agrees with the checker's.
TEST_F(Pulses, StretchedPulsesAreCountedAfterProgram)
{
    // A clean run first: no line.
    start();
    shown::program(&pg, image);
    show_long_pulses(pg.long_pulses, con_printf);
    EXPECT_EQ(fake::screen, "Attendere... Sto programmando il Chip!\n");
    EXPECT_TRUE(long_pulses().empty());

    // The unstretched pulse spans 120 ticks from hook to hook here.
    fake::clear();
    start("2:11,3:12,100:50,2048:4000");
    shown::program(&pg, image);
    show_long_pulses(pg.long_pulses, con_printf);
    EXPECT_EQ(fake::screen, "Attendere... Sto programmando il Chip!\n"
                            "Attenzione: 3 impulsi di programmazione oltre 110 us, verifica il "
                            "Chip (V).\n");
    EXPECT_EQ(long_pulses().size(), 3u);
    EXPECT_EQ(memcmp(sim_code(), image, CODE_SIZE), 0); // long pulses still write
}

// A long pulse of a command before P (the lock bit's) is not P's.
TEST_F(Pulses, OnlyTheProgramsOwnPulsesCount)
{
    start("1:500");
    lock(&pg, 2);
    ASSERT_EQ(long_pulses().size(), 1u);
    shown::program(&pg, image);
    show_long_pulses(pg.long_pulses, con_printf);
    EXPECT_EQ(fake::screen, "Attendere... Sto programmando il Chip!\n");
}
