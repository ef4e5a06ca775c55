// SPDX-License-Identifier: GPL-2.0-or-later
// Break keys and stop signals through the terminal.
#include "operator.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <time.h>

#include <string>
#include <vector>

namespace {

const char CTRL_C[] = "\x03", CTRL_BACKSLASH[] = "\x1c", CTRL_Z[] = "\x1a";

void expect_alive(Terminal &t, const std::string &where)
{
    t.idle(0.1);
    EXPECT_EQ(t.outcome().kind, Outcome::RUNNING) << where << ": " << t.outcome().str();
    char st = t.state();
    EXPECT_TRUE(st == 'S' || st == 'R') << where << ": process state " << st;
}

// The run ended through the shut-down sequence with `status` and without
// a key wait, the screen black and cleared, the terminal as it was.
void expect_shut_down(Terminal &t, const struct termios &before, int status)
{
    Outcome o = t.wait();
    EXPECT_EQ(o.kind, Outcome::EXITED) << o.str();
    EXPECT_EQ(o.value, status) << o.str();
    EXPECT_NE(t.text().find(POWER_DOWN), std::string::npos) << t.text();
    ASSERT_GE(t.controls().size(), 2u);
    EXPECT_EQ(t.controls()[t.controls().size() - 2], "normal");
    EXPECT_EQ(t.controls().back(), "clear");
    struct termios after = t.settings();
    EXPECT_TRUE(same_settings(before, after)) << describe(before) << "\n" << describe(after);
}

} // namespace

// Each job-control key, typed at the power-up key wait, at the menu, at an
// Enter wait and at a dump key wait, is a plain character there: the run
// goes on, nothing stops. The same signals sent by other means are
// ignored too.
TEST(BreakKeys, NeitherEndNorStopTheRun)
{
    for (const char *key : {CTRL_C, CTRL_BACKSLASH, CTRL_Z}) {
        SCOPED_TRACE("key " + std::to_string((int)key[0]));
        Scratch dir;
        Terminal t(dir);
        const struct termios &before = t.initial();
        power_up(t, key); // the key counts as the key
        expect_alive(t, "power-up key wait");

        t.type(std::string(key) + "\n"); // no command
        t.expect(PROMPT);
        EXPECT_EQ(t.screen(), MENU);
        expect_alive(t, "menu");

        command(t, "z");
        t.type(key);
        expect_alive(t, "Enter wait");
        enter(t);

        t.type("d\n");
        t.expect(KEY);
        t.key(key);
        expect_alive(t, "dump key wait");
        for (int i = 0; i < 6; i++) {
            t.expect(KEY);
            t.key(" ");
        }
        t.expect(PROMPT);

        for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE}) {
            t.signal(sig);
            expect_alive(t, std::string("kill -") + sigabbrev_np(sig));
        }
        EXPECT_EQ(command(t, "z"), "z\n\nMemoria caricata con FF!\n" + ENTER);
        enter(t);
        leave(t);
        struct termios after = t.settings();
        EXPECT_TRUE(same_settings(before, after)) << describe(before) << "\n" << describe(after);
    }
}

// Before the hooks are in place (the fallback key wait of a run without a
// port argument) and after they are gone (the power-down key wait) the
// keys act as usual; the terminal is left as it was and never blue. This
// is also the harness's proof that a stop would be seen.
TEST(BreakKeys, ActOutsideTheRun)
{
    struct Case {
        bool fallback; // the key at the fallback key wait, else at power-down
        const char *key;
        Outcome::Kind kind;
        int sig;
    } cases[] = {
        {true, CTRL_C, Outcome::KILLED, SIGINT},
        {true, CTRL_BACKSLASH, Outcome::KILLED, SIGQUIT},
        {true, CTRL_Z, Outcome::STOPPED, SIGTSTP},
        {false, CTRL_C, Outcome::KILLED, SIGINT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fallback ? "fallback" : "power-down") + " key " +
                     std::to_string((int)c.key[0]));
        Scratch dir;
        Launch how;
        if (c.fallback)
            how.args.clear();
        Terminal t(dir, how);
        const struct termios &before = t.initial();
        if (c.fallback) {
            t.expect("Premi un tasto per continuare!\n");
        } else {
            power_up(t);
            t.type("x\n");
            t.expect(POWER_DOWN);
        }
        // The text stands before the key wait turns canonical mode off; a
        // key typed in between would meet the terminal's own handling.
        t.key(c.key);
        Outcome o = t.wait();
        EXPECT_EQ(o.kind, c.kind) << o.str();
        EXPECT_EQ(o.value, c.sig) << o.str();
        ASSERT_FALSE(t.controls().empty());
        EXPECT_EQ(t.controls().back(), "normal");
        struct termios after = t.settings();
        EXPECT_TRUE(same_settings(before, after)) << describe(before) << "\n" << describe(after);
    }
}

// Every way out of a run leaves the terminal's settings as they were; a
// stop signal or the end of input ends the run through the shut-down
// sequence, at once, with 128 + the signal or 1.
TEST(WaysOut, TerminalRestored)
{
    enum Where { MENU_PROMPT, POWER_UP_KEY, ENTER_WAIT, DUMP_KEY, LOCK_ANSWER, FILE_NAME,
                 POWER_DOWN_KEY };
    struct Case {
        const char *name;
        Where where;
        int sig;         // 0: type `keys` instead
        const char *keys;
        int status;
    } cases[] = {
        {"X", MENU_PROMPT, 0, "x\n", 0},
        {"end of input at the menu", MENU_PROMPT, 0, "\x04", 1},
        {"end of input at a file name", FILE_NAME, 0, "\x04", 1},
        {"end of input at an Enter wait", ENTER_WAIT, 0, "\x04", 1},
        {"SIGTERM at the menu", MENU_PROMPT, SIGTERM, "", 143},
        {"SIGHUP at the menu", MENU_PROMPT, SIGHUP, "", 129},
        {"SIGTERM at the power-up key wait", POWER_UP_KEY, SIGTERM, "", 143},
        {"SIGTERM at an Enter wait", ENTER_WAIT, SIGTERM, "", 143},
        {"SIGHUP at a dump key wait", DUMP_KEY, SIGHUP, "", 129},
        {"SIGTERM at a lock confirmation", LOCK_ANSWER, SIGTERM, "", 143},
        {"SIGTERM at the power-down key wait", POWER_DOWN_KEY, SIGTERM, "", 143},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        Terminal t(dir);
        const struct termios &before = t.initial();
        if (c.where == POWER_UP_KEY) {
            t.expect(POWER_UP);
        } else {
            power_up(t);
        }
        switch (c.where) {
        case ENTER_WAIT: command(t, "z"); break;
        case DUMP_KEY: t.type("d\n"); t.expect(KEY); break;
        case LOCK_ANSWER: t.type("n\n"); t.expect("continuare!\n"); break;
        case FILE_NAME: t.type("s\n"); t.expect("Nome del File: "); break;
        case POWER_DOWN_KEY: t.type("x\n"); t.expect(POWER_DOWN); break;
        default: break;
        }
        t.wait_input();
        if (c.sig)
            t.signal(c.sig);
        else
            t.type(c.keys);
        if (c.status == 0) {
            t.expect(POWER_DOWN);
            t.key("k");
        }
        expect_shut_down(t, before, c.status);
        // Nothing follows the power-down texts; only X waited for a key.
        size_t at = t.text().rfind(POWER_DOWN);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(t.text().substr(at + POWER_DOWN.size()), "");
    }
}

// A stop signal that the program was started with ignored (as under
// nohup) stays ignored; the other one still ends the run.
TEST(WaysOut, IgnoredStopSignalStaysIgnored)
{
    for (int sig : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        Scratch dir;
        Launch how;
        how.ignored = {sig};
        Terminal t(dir, how);
        power_up(t);
        t.signal(sig);
        expect_alive(t, "menu");
        EXPECT_EQ(command(t, "z"), "z\n\nMemoria caricata con FF!\n" + ENTER);
        t.signal(sig);
        expect_alive(t, "Enter wait");
        t.signal(sig == SIGHUP ? SIGTERM : SIGHUP);
        expect_shut_down(t, t.initial(), sig == SIGHUP ? 143 : 129);
    }
}

// The line hangs up at the menu and at a key wait: the run ends at once
// through the shut-down sequence (its texts go nowhere), by the hang-up
// signal or by the end of input, whichever the program sees first.
TEST(WaysOut, HangUp)
{
    for (bool at_key : {false, true}) {
        SCOPED_TRACE(at_key ? "key wait" : "menu");
        Scratch dir;
        Terminal t(dir);
        if (at_key) {
            t.expect(POWER_UP);
        } else {
            power_up(t);
        }
        t.wait_input();
        t.hang_up();
        Outcome o = t.wait();
        EXPECT_EQ(o.kind, Outcome::EXITED) << o.str();
        EXPECT_TRUE(o.value == 129 || o.value == 1) << o.str();
    }
}

// A stop signal while the program is busy, before it ever waits for input
// (here it waits for its first write to be taken by a terminal whose output
// is stopped), still ends the run through the shut-down sequence, not by
// the signal, and the terminal is restored.
TEST(WaysOut, StopWhileOutputHeld)
{
    Scratch dir;
    Launch how;
    how.xoff = true;
    Terminal t(dir, how);
    const struct termios &before = t.initial();
    // Wait until the break keys are off (the hooks are in place) and the
    // run has settled with nothing on the screen: the program waits for its
    // output to be taken.
    bool held = t.settle([](const struct termios &s) { return !(s.c_lflag & ISIG); });
    ASSERT_TRUE(held) << t.outcome().str() << ", " << describe(t.settings());
    EXPECT_EQ(t.text(), "");
    t.signal(SIGTERM);
    t.idle(0.1);
    EXPECT_EQ(t.outcome().kind, Outcome::RUNNING) << t.outcome().str();
    t.resume_output();
    expect_shut_down(t, before, 143);
}

namespace {

const char CHIP[] = "at89c2051.sim";

// Starts P of a fresh image on the real clock and returns once it is well
// under way.
void start_real_program(Terminal &t)
{
    power_up(t);
    t.type("l\n");
    t.expect("Nome del file: ");
    command(t, "image.bin");
    enter(t);
    t.type("p\n");
    t.expect("Attendere... Sto programmando il Chip!\n");
    t.idle(1.0);
    ASSERT_EQ(t.text().find("Ho programmato"), std::string::npos) << "P over too soon";
}

// The end of P on the real clock: the done text, then, on a machine that
// stretched some of its pulses past 110 us, the warning that says how many,
// then the Enter wait.
void expect_programmed(Terminal &t)
{
    t.expect("Ho programmato il Chip!\n", P_REAL_SECONDS);
    std::string rest = t.expect(ENTER);
    if (rest != ENTER) {
        EXPECT_EQ(rest.find("Attenzione: "), 0u) << rest;
        EXPECT_NE(rest.find(" di programmazione oltre 110 us, verifica il Chip (V).\n" + ENTER),
                  std::string::npos)
            << rest;
    }
}

} // namespace

// The break keys in the middle of P on the real clock (about 9 s): P runs
// to its end and the chip holds the image.
TEST(RealClock, BreakKeysDuringProgram)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(7);
    dir.put("image.bin", img);
    Launch how;
    how.env.clear();
    Terminal t(dir, how);
    start_real_program(t);
    t.type(std::string(CTRL_C) + CTRL_BACKSLASH + CTRL_Z);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP})
        t.signal(sig);
    expect_alive(t, "P");
    EXPECT_EQ(t.text().find("Ho programmato"), std::string::npos) << "P over too soon";
    expect_programmed(t);
    enter(t); // the keys typed during P were part of this line
    leave(t);
    EXPECT_EQ(dir.get(CHIP), chip_file(img));
    EXPECT_TRUE(same_settings(t.initial(), t.settings()));
}

// SIGTERM in the middle of P: P runs to its end, then the run leaves
// through the shut-down sequence with 143.
TEST(RealClock, SigtermDuringProgram)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(8);
    dir.put("image.bin", img);
    Launch how;
    how.env.clear();
    Terminal t(dir, how);
    start_real_program(t);
    t.signal(SIGTERM);
    expect_programmed(t);
    expect_shut_down(t, t.initial(), 143);
    EXPECT_EQ(dir.get(CHIP), chip_file(img));
}

// The terminal hangs up in the middle of P: P runs to its end, and the run
// leaves through the shut-down sequence with SIGHUP's 129 (the output that
// failed first is the hang-up's doing).
TEST(RealClock, HangUpDuringProgram)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(9);
    dir.put("image.bin", img);
    Launch how;
    how.env.clear();
    Terminal t(dir, how);
    start_real_program(t);
    t.hang_up();
    Outcome o = t.wait(P_REAL_SECONDS);
    EXPECT_EQ(o.kind, Outcome::EXITED) << o.str();
    EXPECT_EQ(o.value, 129) << o.str();
    EXPECT_EQ(dir.get(CHIP), chip_file(img)) << "P ran to its end";
}
