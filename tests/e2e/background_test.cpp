// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-sim as a background job of its shell (cmd &): a one-shot run
// that reads nothing runs to its end without touching the terminal; one
// whose output the terminal holds back (stty tostop) is stopped only
// between two chip operations, never inside one; the menu stops at its
// first key wait, its texts shown, and once in the foreground (fg) runs as
// it does there.
#include "operator.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Until the program has ended or has stayed stopped for a while (a stopped
// job stays so: Launch::stays_stopped).
void ends_or_stops(Terminal &t, double seconds)
{
    int stopped = 0;
    for (int i = 0; i < (int)(seconds * 50) && t.outcome().kind == Outcome::RUNNING && stopped < 10; i++) {
        t.idle(0.02);
        stopped = t.state() == 'T' ? stopped + 1 : 0;
    }
}

Launch in_background(std::vector<std::string> args)
{
    Launch how;
    how.args = args;
    how.background = true;
    how.stays_stopped = true;
    return how;
}

// Without tostop, a one-shot run in the background has the terminal's
// output, and nothing else of the terminal, all the way: with standard
// input the terminal or not, it is never stopped and leaves the
// terminal's settings as they were.
TEST(Background, AOneShotRunThatReadsNothingRunsToItsEnd)
{
    for (bool input_null : { false, true }) {
        SCOPED_TRACE(input_null ? "</dev/null" : "input from the terminal");
        Scratch dir;
        std::vector<unsigned char> img = pattern(61);
        dir.put("fw.bin", img);
        for (auto args : { std::vector<std::string>{ "-s" }, std::vector<std::string>{ "-w", "fw.bin" } }) {
            SCOPED_TRACE(args[0]);
            Launch how = in_background(args);
            how.input_null = input_null;
            Terminal t(dir, how);
            ends_or_stops(t, 20);
            EXPECT_EQ(t.outcome().str(), "exit status 0") << "state " << t.state() << "; the screen:\n"
                                                          << t.text();
            t.wait(5);
            EXPECT_NE(t.text().find("Signature: 1E 21 FF (AT89C2051)\n"), std::string::npos) << t.text();
            EXPECT_TRUE(same_settings(t.settings(), t.initial())) << describe(t.settings());
        }
        EXPECT_EQ(dir.get("at89c2051.sim"), chip_file(img));
    }
}

// stty tostop set while P runs in the background (the run held still
// meanwhile with SIGSTOP, so that the setting comes inside P): P's
// progress still goes out and P runs to its end, the chip programmed and
// its file saved; the run stops at its next text, after P, with the
// adapter idle, and once tostop is off again and the job continued, it
// verifies and ends with 0. (The AT89C1051 on the real clock: a P of
// 4.6 s, long enough to be in the middle of it whatever the machine.)
TEST(Background, TostopDuringPStopsTheRunOnlyAfterP)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(62);
    img.resize(1024);
    dir.put("fw.bin", img);
    Launch how = in_background({ "-p", "at89c1051", "-w", "fw.bin" });
    how.env = { "CHIPBURN_SIM_CLOCK=real", "CHIPBURN_SIM_PART=at89c1051" };
    how.input_null = true;
    Terminal t(dir, how);
    t.expect("Programmazione di fw.bin...\n", P_REAL_SECONDS);
    t.expect("/1024", P_REAL_SECONDS); // P's progress line: P has begun
    t.signal(SIGSTOP);
    for (int i = 0; i < 500 && t.state() != 'T'; i++)
        t.idle(0.01);
    ASSERT_EQ(t.state(), 'T');
    t.change([](struct termios &s) { s.c_lflag |= TOSTOP; });
    t.signal(SIGCONT);
    ends_or_stops(t, P_REAL_SECONDS);
    ASSERT_EQ(t.state(), 'T') << t.outcome().str() << "; the screen:\n" << t.text();
    std::vector<unsigned char> want(img);
    want.push_back(0); // the lock byte
    EXPECT_EQ(dir.get("at89c1051.sim"), want) << "stopped before P's end";
    EXPECT_NE(t.raw().find(" 992/1024"), std::string::npos) << "P's last progress went out:\n" << t.raw();
    EXPECT_EQ(t.text().find("Programmati"), std::string::npos) << t.text();

    t.change([](struct termios &s) { s.c_lflag &= ~TOSTOP; });
    t.signal(SIGCONT);
    Outcome o = t.wait(P_REAL_SECONDS);
    EXPECT_EQ(o.str(), "exit status 0") << t.text();
    EXPECT_NE(t.text().find("Programmati 1023 byte da fw.bin (1 byte FF saltati).\n"), std::string::npos) << t.text();
    EXPECT_NE(t.text().find("Verifica OK: il chip e' uguale a fw.bin.\n"), std::string::npos) << t.text();
}

// The menu started in the background (chipburn-sim 1 &) shows its
// power-up texts and stops at their key wait, the terminal's settings
// untouched; brought to the foreground it takes its keys with the break
// keys off, as when started there, and gives the settings back at X.
TEST(Background, TheMenuStopsAtItsFirstKeyWaitUntilInTheForeground)
{
    Scratch dir;
    Terminal t(dir, in_background({ "1" }));
    t.expect("Premi un tasto per continuare!");
    ends_or_stops(t, 20);
    ASSERT_EQ(t.state(), 'T') << t.outcome().str();
    EXPECT_TRUE(same_settings(t.settings(), t.initial())) << describe(t.settings());
    t.foreground();
    t.key(" ");
    t.expect(PROMPT);
    EXPECT_EQ(t.screen(), MENU);
    t.wait_line();
    struct termios s = t.settings();
    EXPECT_EQ(s.c_lflag & ISIG, 0u) << "the break keys are plain keys";
    EXPECT_EQ(s.c_iflag & IXON, 0u) << "Ctrl-S holds nothing";
    leave(t);
    EXPECT_TRUE(same_settings(t.settings(), t.initial())) << describe(t.settings());
}

} // namespace
