// SPDX-License-Identifier: GPL-2.0-or-later
// P's progress line on a terminal and the pulse hooks, on the port log and
// the virtual clock (one tick per sample): where the line is written, what
// it says, and that neither changes a single access or tick.
#include "contract_log.h"
#include "../support/fake.h"
#include "../support/shown.h"

#include "../../adapter/adapter.h"
#include "../../device/device.h"
#include "../../front/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The default part, the AT89C2051: what the menu works on without a choice.
const WORD SIZE = shown::size();


const char ATTENDERE[] = "Attendere... Sto programmando il Chip!\n";

// One byte of P on this clock (each wait of n ticks takes n + 1 samples),
// from the contract's row.
const BIGINT BYTE_TICKS = contract::ticks_before("program_byte", SIZE_MAX);

class Progress : public ::testing::Test {
protected:
    struct programmer pg = {};
    BYTE image[CODE_MAX];

    void SetUp() override
    {
        fake::clear();
        fake::open_port(&pg.port, 0x378);
        pg.part = default_part();
        for (int i = 0; i < SIZE; i++)
            image[i] = (BYTE)(i * 3 + 1);
    }

    // The status lines written, in order, without their "\r" and "\033[K".
    static std::vector<std::string> lines()
    {
        std::vector<std::string> v;
        for (const fake::status_write &w : fake::statuses) {
            size_t end = fake::screen.find("\033[K", w.shown);
            v.push_back(fake::screen.substr(w.shown + 1, end - w.shown - 1));
        }
        return v;
    }
};

} // namespace

TEST(ProgressText, Lines)
{
    struct Case {
        WORD done;
        BIGINT elapsed;
        int bar;
        const char *line;
    } cases[] = {
        // before the first byte: the time left from the waits of one byte
        {0, 0, 20, "   0/2048 [....................]   0%   0,0 s, mancano   8,8 s"},
        {32, 32 * BYTE_TICKS, 20, "  32/2048 [....................]   1%   0,1 s, mancano   8,6 s"},
        {1024, 1024 * BYTE_TICKS, 20, "1024/2048 [##########..........]  50%   4,4 s, mancano   4,4 s"},
        {2016, 2016 * BYTE_TICKS, 20, "2016/2048 [###################.]  98%   8,6 s, mancano   0,1 s"},
        {2048, 2048 * BYTE_TICKS, 20, "2048/2048 [####################] 100%   8,8 s, mancano   0,0 s"},
        // a slow machine: the estimate follows the measured pace
        {512, 512 * 3 * BYTE_TICKS, 20, " 512/2048 [#####...............]  25%   6,6 s, mancano  19,8 s"},
        // no room for the bar
        {1024, 1024 * BYTE_TICKS, 0, "1024/2048  50%   4,4 s, mancano   4,4 s"},
        // the clock's whole range: the estimate is held, not wrapped
        {1, 0xFFFFFFFFu, 20, "   1/2048 [....................]   0% 3599,5 s, mancano 3599,5 s"},
    };
    for (const Case &c : cases) {
        char line[PROGRESS_LINE];
        struct progress_words w;
        progress_words(&w);
        int n = progress_text(line, c.done, SIZE, c.elapsed, c.bar, &w);
        EXPECT_EQ(std::string(line), c.line) << c.done;
        EXPECT_EQ(n, (int)strlen(c.line));
    }
}

// The words come from the catalogue: another order of the times, another
// decimal mark, a "%%"; a translation too long for the line is cut at the
// buffer's end and reported as too wide, so progress_start drops the line.
TEST(ProgressText, WordsOfAnotherLanguage)
{
    const std::string long_words = std::string(100, 'x') + " %s %s";
    struct Case {
        struct progress_words w;
        const char *line; // nullptr: cut
    } cases[] = {
        {{"%s, %s left", '.'}, "1024/2048 [##########..........]  50%   4.4 s,   4.4 s left"},
        {{"%s (100%% = %s)", ','}, "1024/2048 [##########..........]  50%   4,4 s (100% =   4,4 s)"},
        {{long_words.c_str(), ','}, nullptr},
    };
    for (const Case &c : cases) {
        char line[PROGRESS_LINE + 8];
        memset(line, '!', sizeof line);
        int n = progress_text(line, 1024, SIZE, 1024 * BYTE_TICKS, 20, &c.w);
        EXPECT_EQ(line[PROGRESS_LINE], '!') << "written past the line";
        if (c.line) {
            EXPECT_EQ(std::string(line), c.line);
            EXPECT_EQ(n, (int)strlen(c.line));
        } else {
            EXPECT_EQ(n, PROGRESS_LINE);
            EXPECT_EQ(strlen(line), (size_t)PROGRESS_LINE - 1);
        }
    }
}

// Not a terminal: not a byte more, as before the line existed.
TEST_F(Progress, NothingWithoutATerminal)
{
    shown::program(&pg, image);
    EXPECT_EQ(fake::screen, ATTENDERE);
    EXPECT_TRUE(fake::statuses.empty());
}

// On a terminal: 0 bytes before the first byte, then every 32 bytes up to
// 2016, each in place of the last, then erased: the screen that stays is
// the one without a terminal, and the lines and the clock are the same
// access for access and tick for tick.
TEST_F(Progress, EveryThirtyTwoBytesBetweenBytesThenErased)
{
    shown::program(&pg, image);
    std::vector<fake::access> plain = fake::log;
    fake::clear();
    fake::tty_cols = 80;
    shown::program(&pg, image);

    ASSERT_EQ(fake::log.size(), plain.size());
    for (size_t i = 0; i < plain.size(); i++) {
        ASSERT_EQ(fake::log[i].rw, plain[i].rw) << i;
        ASSERT_EQ(fake::log[i].port, plain[i].port) << i;
        ASSERT_EQ(fake::log[i].value, plain[i].value) << i;
        ASSERT_EQ(fake::log[i].tick, plain[i].tick) << i;
    }

    std::vector<std::string> l = lines();
    ASSERT_EQ(l.size(), 2048u / 32 + 1); // 0, 32, ..., 2016, and the erase
    EXPECT_EQ(l.front(), "   0/2048 [....................]   0%   0,0 s, mancano   8,8 s");
    EXPECT_EQ(l[32], "1024/2048 [##########..........]  50%   4,4 s, mancano   4,4 s");
    EXPECT_EQ(l[63], "2016/2048 [###################.]  98%   8,6 s, mancano   0,1 s");
    EXPECT_EQ(l.back(), "");
    EXPECT_EQ(fake::screen.compare(0, strlen(ATTENDERE), ATTENDERE), 0);
    EXPECT_EQ(fake::rendered(fake::screen), ATTENDERE);

    // Where each line came: after a byte's XTAL1 pulse and its whole wait
    // (the clock at the line is 120 samples past the pulse's end), with no
    // sample before the next access, the next byte or, after the last,
    // disable_RST's latch value.
    size_t first_byte = 0;
    for (int latch = 0; latch < 4; first_byte++)
        if (fake::log[first_byte].port == 0x378)
            latch++;
    first_byte--;
    for (size_t k = 0; k < fake::statuses.size(); k++) {
        SCOPED_TRACE(k);
        const fake::status_write &w = fake::statuses[k];
        size_t next = 0;
        while (fake::log[next].shown <= w.shown)
            next++;
        EXPECT_EQ(fake::log[next].port, 0x378);
        EXPECT_EQ(fake::log[next].tick, w.tick);
        if (k == 0) {
            EXPECT_EQ(next, first_byte);
            continue;
        }
        // byte k * 32 - 1: data, PROG down and up, XTAL1 down and up
        EXPECT_EQ(next, first_byte + 5 * 32 * k);
        const fake::access &xtal1_up = fake::log[next - 1];
        EXPECT_EQ(xtal1_up.port, 0x37A);
        EXPECT_EQ(xtal1_up.value, 0x07);
        EXPECT_EQ(w.tick - xtal1_up.tick, 120u);
    }
}

// A terminal too narrow for the bar gets the line without it; one too
// narrow for that gets none. No line reaches the last column.
TEST_F(Progress, NarrowTerminals)
{
    struct Case {
        int cols;
        size_t nlines;
        bool bar;
    } cases[] = {{65, 65, true}, {64, 65, false}, {42, 65, false}, {41, 0, false}, {1, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cols);
        fake::clear();
        fake::tty_cols = c.cols;
        shown::program(&pg, image);
        std::vector<std::string> l = lines();
        EXPECT_EQ(l.size(), c.nlines);
        for (const std::string &s : l) {
            EXPECT_LT((int)s.size(), c.cols);
            EXPECT_EQ(s.find('[') != std::string::npos, c.bar && !s.empty());
        }
        EXPECT_EQ(fake::rendered(fake::screen), ATTENDERE);
    }
}

// The hooks come just before PROG falls and just after it rises, with the
// pulse's width in ticks, for every PROG pulse and for nothing else.
TEST_F(Progress, PulseHooksAroundEveryProgPulse)
{
    erase(&pg);
    lock(&pg, 1);
    shown::program(&pg, image);
    std::vector<size_t> falls;
    BYTE ctrl = 0;
    for (size_t i = 0; i < fake::log.size(); i++) {
        if (fake::log[i].port != 0x37A)
            continue;
        if ((ctrl & 0x04) && !(fake::log[i].value & 0x04))
            falls.push_back(i);
        ctrl = fake::log[i].value;
    }
    ASSERT_EQ(falls.size(), 2u + SIZE);
    ASSERT_EQ(fake::pulses.size(), 2 * falls.size());
    for (size_t k = 0; k < falls.size(); k++) {
        SCOPED_TRACE(k);
        const fake::pulse_hook &b = fake::pulses[2 * k], &e = fake::pulses[2 * k + 1];
        EXPECT_EQ(b.what, 'B');
        EXPECT_EQ(e.what, 'E');
        EXPECT_EQ(b.at, falls[k]);      // nothing between it and the fall
        EXPECT_EQ(e.at, falls[k] + 2);  // right after the rise
        EXPECT_EQ(b.ticks, k == 0 ? 11931u : 119u);
    }
}
