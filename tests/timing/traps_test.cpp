// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-C (23h) and Ctrl-Break (1Bh) on the simulated vector table.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const farptr DOS_CTRLC = { 0x0345, 0x0A12 };  // DOS: ends the program
const farptr BIOS_BREAK = { 0xFF53, 0xF000 }; // BIOS: passes the break on
const farptr NOTHING = { 0, 0 };

struct Traps : testing::Test {
    int dos_calls = 0;
    int bios_calls = 0;

    void SetUp() override
    {
        load_program();
        pc::code(DOS_CTRLC, [this] { dos_calls++; });
        pc::code(BIOS_BREAK, [this] { bios_calls++; });
        pc::vec[0x24] = { 0x0400, 0x0A12 }; // critical error: never touched
        pc::vec[0x1C] = { 0xFF53, 0xF000 };
    }

    void TearDown() override { EXPECT_EQ(pc::errors, std::vector<std::string>{}); }

    // The vector table but for 23h and 1Bh equals `before`.
    static void others_unchanged(const farptr *before)
    {
        for (int i = 0; i < 256; i++) {
            if (i != 0x23 && i != 0x1B) {
                ASSERT_EQ(pc::vec[i], before[i]) << "vector " << i;
            }
        }
    }
};

// Whatever the two vectors held, they hold it again after enable_traps; a
// vector found at 0000:0000 counts as nothing saved and stays hooked.
TEST_F(Traps, PairRestoredExactly)
{
    struct { farptr ctrlc, brk, ctrlc_after, brk_after; } cases[] = {
        { DOS_CTRLC, BIOS_BREAK, DOS_CTRLC, BIOS_BREAK },
        { BIOS_BREAK, DOS_CTRLC, BIOS_BREAK, DOS_CTRLC },
        { { 0x0001, 0x0000 }, { 0x0000, 0x0001 }, { 0x0001, 0x0000 }, { 0x0000, 0x0001 } },
        { NOTHING, BIOS_BREAK, pc::CRITICAL_ENTRY, BIOS_BREAK },
    };
    for (const auto &c : cases) {
        SetUp();
        pc::vec[0x23] = c.ctrlc;
        pc::vec[0x1B] = c.brk;
        farptr before[256];
        memcpy(before, pc::vec, sizeof before);

        disable_traps();
        EXPECT_EQ(pc::vec[0x23], pc::CRITICAL_ENTRY);
        EXPECT_EQ(pc::vec[0x1B], pc::CRITICAL_ENTRY);
        others_unchanged(before);

        enable_traps();
        EXPECT_EQ(pc::vec[0x23], c.ctrlc_after);
        EXPECT_EQ(pc::vec[0x1B], c.brk_after);
        others_unchanged(before);
    }
}

TEST_F(Traps, BreakReachesNothingUntilEnabled)
{
    pc::vec[0x23] = DOS_CTRLC;
    pc::vec[0x1B] = BIOS_BREAK;
    disable_traps();
    pc::intr(0x1B);
    pc::intr(0x23);
    EXPECT_EQ(bios_calls, 0);
    EXPECT_EQ(dos_calls, 0);

    enable_traps();
    pc::intr(0x1B);
    pc::intr(0x23);
    EXPECT_EQ(bios_calls, 1);
    EXPECT_EQ(dos_calls, 1);
}

TEST_F(Traps, EnableWithoutDisableChangesNoVector)
{
    pc::vec[0x23] = DOS_CTRLC;
    pc::vec[0x1B] = BIOS_BREAK;
    enable_traps();
    EXPECT_TRUE(pc::sets.empty());
    EXPECT_EQ(pc::vec[0x23], DOS_CTRLC);
    EXPECT_EQ(pc::vec[0x1B], BIOS_BREAK);
}

} // namespace
