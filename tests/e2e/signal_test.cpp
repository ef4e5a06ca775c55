// SPDX-License-Identifier: GPL-2.0-or-later
// Deaths by signal, key waits and line reads at a terminal.
#include "operator.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const char CHIP[] = "at89c2051.sim";

enum Where { USAGE_KEY, MENU_PROMPT, ENTER_WAIT, POWER_DOWN_KEY };

Launch traced(bool usage)
{
    Launch how;
    how.env.push_back("CHIPBURN_SIM_TRACE=run.trace");
    how.env.push_back("CHIPBURN_SIM_VCD=run.vcd");
    if (usage)
        how.args.clear();
    return how;
}

// Brings the run to `where`: past the usage text, or after programming
// image.bin into the chip, waiting for input there.
void go_to(Terminal &t, Where where)
{
    if (where == USAGE_KEY) {
        t.expect("Premi un tasto per continuare!\n");
        t.wait_key();
        return;
    }
    power_up(t);
    t.type("l\n");
    t.expect("Nome del file: ");
    command(t, "image.bin");
    enter(t);
    command(t, "p");
    if (where == ENTER_WAIT) {
        t.wait_line();
        return;
    }
    enter(t);
    if (where == POWER_DOWN_KEY) {
        t.type("x\n");
        t.expect(POWER_DOWN);
        t.wait_key();
        return;
    }
    t.wait_line();
}

} // namespace

// A signal or a job-control key at each kind of wait: the run ends as the
// row says, the terminal has its settings and colours back, the chip holds
// what was programmed and the bench's trace and VCD are complete (the same
// as those of a run that did the same and left with X).
TEST(Deaths, TerminalAndBenchGivenBack)
{
    struct Case {
        const char *name;
        Where where;
        int sig;          // 0: type `keys`
        const char *keys;
        Outcome::Kind kind;
        int value;
    } cases[] = {
        {"SIGINT at the usage key wait", USAGE_KEY, SIGINT, "", Outcome::KILLED, SIGINT},
        {"SIGQUIT at the usage key wait", USAGE_KEY, SIGQUIT, "", Outcome::KILLED, SIGQUIT},
        {"SIGUSR1 at the usage key wait", USAGE_KEY, SIGUSR1, "", Outcome::KILLED, SIGUSR1},
        {"SIGUSR1 at the menu", MENU_PROMPT, SIGUSR1, "", Outcome::KILLED, SIGUSR1},
        {"SIGALRM at the menu", MENU_PROMPT, SIGALRM, "", Outcome::KILLED, SIGALRM},
        {"kill -SEGV at the menu", MENU_PROMPT, SIGSEGV, "", Outcome::KILLED, SIGSEGV},
        {"SIGRTMIN at an Enter wait", ENTER_WAIT, -1, "", Outcome::KILLED, -1},
        {"SIGTERM at the menu", MENU_PROMPT, SIGTERM, "", Outcome::EXITED, 143},
        {"SIGINT at the power-down key wait", POWER_DOWN_KEY, SIGINT, "", Outcome::KILLED, SIGINT},
        {"Ctrl-C at the power-down key wait", POWER_DOWN_KEY, 0, "\x03", Outcome::KILLED, SIGINT},
        {"SIGHUP at the power-down key wait", POWER_DOWN_KEY, SIGHUP, "", Outcome::EXITED, 129},
    };
    std::vector<unsigned char> img = pattern(21);
    // The trace and the VCD of runs that left with X at the same point.
    std::vector<unsigned char> ref_trace[POWER_DOWN_KEY + 1], ref_vcd[POWER_DOWN_KEY + 1];
    for (Where w : {MENU_PROMPT, ENTER_WAIT}) {
        Scratch dir;
        dir.put("image.bin", img);
        Terminal t(dir, traced(false));
        go_to(t, w);
        if (w == ENTER_WAIT)
            enter(t);
        leave(t);
        ref_trace[w] = dir.get("run.trace");
        ref_vcd[w] = dir.get("run.vcd");
        ASSERT_FALSE(ref_vcd[w].empty());
    }
    ref_trace[POWER_DOWN_KEY] = ref_trace[MENU_PROMPT];
    ref_vcd[POWER_DOWN_KEY] = ref_vcd[MENU_PROMPT];

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int sig = c.sig < 0 ? SIGRTMIN : c.sig;
        int value = c.value < 0 ? SIGRTMIN : c.value;
        Scratch dir;
        dir.put("image.bin", img);
        Terminal t(dir, traced(c.where == USAGE_KEY));
        go_to(t, c.where);
        if (sig)
            t.signal(sig);
        else
            t.type(c.keys);
        Outcome o = t.wait();
        EXPECT_EQ(o.kind, c.kind) << o.str();
        EXPECT_EQ(o.value, value) << o.str();
        EXPECT_TRUE(same_settings(t.initial(), t.settings()))
            << describe(t.initial()) << "\n" << describe(t.settings());
        ASSERT_FALSE(t.controls().empty());
        EXPECT_EQ(t.controls().back(), c.kind == Outcome::EXITED ? "clear" : "normal");
        if (c.where == USAGE_KEY) {
            EXPECT_FALSE(dir.exists(CHIP)); // nothing was done to the chip
            // Nothing was driven: the VCD holds its header and the first
            // sample only, like that of a run that has just begun.
            std::vector<unsigned char> vcd = dir.get("run.vcd");
            EXPECT_FALSE(vcd.empty());
            EXPECT_EQ(dir.get("run.trace"), std::vector<unsigned char>{});
            continue;
        }
        EXPECT_EQ(dir.get(CHIP), chip_file(img));
        EXPECT_TRUE(dir.get("run.trace") == ref_trace[c.where]) << "trace differs";
        EXPECT_TRUE(dir.get("run.vcd") == ref_vcd[c.where]) << "VCD differs";
    }
}

// A key is what one burst of input forms: typed ahead in the same burst,
// the next answer is never swallowed, after a byte that cannot start a
// UTF-8 character, after an escape sequence or a character cut short.
TEST(KeyWaits, KeysTypedAheadAreKept)
{
    const char *keys[] = {"\xFF", "\xF8", "\xC0", "\x80", "\033[A", "\033OP",
                          "\033[15~", "\xC3\xA8", "\xE2\x82", "\xF0\x9F\x98\x80", "a"};
    for (const char *key : keys) {
        SCOPED_TRACE("key " + testing::PrintToString(std::string(key)));
        Scratch dir;
        Terminal t(dir);
        t.expect(POWER_UP);
        t.key(std::string(key) + "z\n");
        t.expect(PROMPT);
        EXPECT_EQ(t.expect(ENTER), "\nMemoria caricata con FF!\n" + ENTER);
        enter(t);
        leave(t);
    }
}

// With no interrupt character (stty intr undef), no key stands for one: a
// NUL at the usage key wait is a key like any other.
TEST(KeyWaits, DisabledCharacterIsNoKey)
{
    Scratch dir;
    Launch how;
    how.args.clear();
    how.intr_undef = true;
    Terminal t(dir, how);
    t.expect("Premi un tasto per continuare!\n");
    t.key(std::string(1, '\0'));
    power_up(t);
    leave(t);
    EXPECT_TRUE(same_settings(t.initial(), t.settings()));
}

// On a terminal left without echo and canonical mode, a line read echoes
// what is typed and Backspace edits it; the terminal is left as found.
TEST(LineReads, EchoAndEditingOnATerminalLeftRaw)
{
    Scratch dir;
    Launch how;
    how.echo = false;
    how.canonical = false;
    Terminal t(dir, how);
    power_up(t);
    t.line("q\x7fz\n"); // q, Backspace, z: the line is "z"
    EXPECT_EQ(t.expect(ENTER), "q\b \bz\n\nMemoria caricata con FF!\n" + ENTER);
    t.line("\n");
    t.expect(PROMPT);
    leave(t);
    EXPECT_TRUE(same_settings(t.initial(), t.settings()))
        << describe(t.initial()) << "\n" << describe(t.settings());
}

// SIGTSTP at the key waits outside the span where the break keys are off
// (the usage text's, before the port is taken, and power-down's, after X),
// where the terminal is raw: the run stops with the terminal's settings
// given back, and once continued takes its mode again and goes on.
TEST(Suspension, TerminalGivenBackWhileStopped)
{
    for (bool usage : {true, false}) {
        SCOPED_TRACE(usage ? "usage key wait" : "power-down key wait");
        Scratch dir;
        Launch how;
        how.stays_stopped = true;
        if (usage)
            how.args.clear();
        Terminal t(dir, how);
        if (usage) {
            t.expect("Premi un tasto per continuare!\n");
        } else {
            power_up(t);
            t.type("x\n");
            t.expect(POWER_DOWN);
        }
        t.wait_key();
        struct termios waiting = t.settings();
        t.signal(SIGTSTP);
        bool stopped = false;
        for (int i = 0; i < 2000 && !stopped; i++) {
            stopped = t.state() == 'T';
            if (!stopped)
                t.idle(0.01);
        }
        ASSERT_TRUE(stopped) << "state " << t.state();
        struct termios held = t.settings();
        EXPECT_TRUE(same_settings(t.initial(), held)) << describe(t.initial()) << "\n" << describe(held);
        t.signal(SIGCONT);
        t.wait_key();
        EXPECT_TRUE(same_settings(waiting, t.settings())) << describe(waiting) << "\n" << describe(t.settings());
        t.type(" ");
        if (usage) {
            power_up(t);
            leave(t);
        } else {
            Outcome o = t.wait();
            EXPECT_EQ(o.kind, Outcome::EXITED) << o.str();
            EXPECT_EQ(o.value, 0) << o.str();
        }
        EXPECT_TRUE(same_settings(t.initial(), t.settings()));
    }
}
