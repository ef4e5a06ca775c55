// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, port selection, the menu and its commands, byte for byte on the
// test console. The chip operations run against the port log.
#include "../support/fake.h"
#include "../support/scratch.h"
#include "../support/screens.h"

#include "../../adapter/adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const std::string MENU = "{CLS}" + screens::menu();
const std::string POWER_UP = "{CLS}" + screens::POWER_UP + "{KEY}";
const std::string POWER_DOWN = "{CLS}" + screens::POWER_DOWN;

const std::string FALLBACK =
    "\nSpecificare la Porta Parallela 1 o 2 nella linea di comando.\n\n"
    "Uso: CHIPBURN <1 | 2>\n\n"
    "LPT1 verra' presa come porta di default - Premi un tasto per continuare!\n{KEY}";

const std::string NO_PORT = "La Porta specificata non e' implementata.\n";
const std::string ENTER = screens::ENTER;

// X typed at the menu: the power-down dialogue, its key, black, exit 0.
const std::string BYE = "x\n" + POWER_DOWN + "{KEY}{BG0}{CLS}";

struct Session : ::testing::Test {
    int status = -1;
    void SetUp() override { fake::clear(); }
    // The power-up key, then the lines typed; X and its key at the end.
    void run(const std::string &typed, std::vector<std::string> args = { "1" })
    {
        fake::input = "k" + typed + "x\nk";
        status = fake::run(args);
    }
    // What a command left between the menu it was typed at and the next.
    std::string between(const std::string &typed)
    {
        std::string s = fake::screen;
        std::string head = "{BG1}{CLS}" + POWER_UP + MENU;
        EXPECT_EQ(s.substr(0, head.size()), head);
        std::string tail = MENU + BYE;
        EXPECT_GE(s.size(), head.size() + tail.size());
        EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
        EXPECT_EQ(status, 0);
        (void)typed;
        return s.substr(head.size(), s.size() - head.size() - tail.size());
    }
};

struct port_case {
    std::vector<std::string> args;
    WORD lpt1, lpt2;
    WORD want;       // the data register chosen; 0: the run ends with 255
    bool fallback;   // the usage texts and the key wait
};

void PrintTo(const port_case &c, std::ostream *os)
{
    *os << c.args.size() << " args";
}

class PortSelection : public ::testing::TestWithParam<port_case> {};

TEST_P(PortSelection, ChoosesThePortOrRefuses)
{
    const port_case &c = GetParam();
    fake::clear();
    fake::lpt[1] = c.lpt1;
    fake::lpt[2] = c.lpt2;
    fake::input = c.fallback ? "kkx\nk" : "kx\nk";
    int st = fake::run(c.args);
    if (c.want == 0) {
        EXPECT_EQ(st, 255);
        EXPECT_EQ(fake::screen, "{BG1}{CLS}" + std::string(c.fallback ? FALLBACK : "") + NO_PORT);
        EXPECT_TRUE(fake::calls.empty()); // nothing installed
        EXPECT_TRUE(fake::log.empty());   // no line driven
        return;
    }
    EXPECT_EQ(st, 0);
    ASSERT_FALSE(fake::log.empty());
    EXPECT_EQ(fake::log[0].port, c.want + 2); // the reset's first write: control
    std::string start = "{BG1}{CLS}" + std::string(c.fallback ? FALLBACK : "") + POWER_UP;
    EXPECT_EQ(fake::screen.substr(0, start.size()), start);
    EXPECT_EQ(fake::calls, (std::vector<std::string>{ "tinit", "disable_traps", "tend", "enable_traps" }));
    for (const fake::access &a : fake::log)
        EXPECT_TRUE(a.port == c.want || a.port == c.want + 2);
    EXPECT_EQ(fake::writes(), "C0D DF7 C0D C0F"); // reset before the power-up texts
    EXPECT_EQ(fake::log[0].shown, start.size() - POWER_UP.size());
}

const port_case PORTS[] = {
    { { "1" }, 0x378, 0x278, 0x378, false },
    { { "LPT1" }, 0x378, 0x278, 0x378, false },
    { { "2" }, 0x378, 0x278, 0x278, false },
    { { "LPT2" }, 0x378, 0x278, 0x278, false },
    { { "21" }, 0x378, 0x278, 0x278, false },
    { { "x1y2" }, 0x378, 0x278, 0x378, false },
    { { "1", "2" }, 0x378, 0x278, 0x378, false },
    { { "3" }, 0x3BC, 0x278, 0x3BC, true },
    { {}, 0x378, 0x278, 0x378, true },
    { { "" }, 0x378, 0x278, 0x378, true },
    { { "2" }, 0x378, 0, 0, false },
    { { "1" }, 0, 0x278, 0, false },
    { {}, 0, 0x278, 0, true }, // never drive the lines at address 0
};

std::string port_case_name(const ::testing::TestParamInfo<port_case> &info)
{
    std::string n = "args";
    for (const std::string &a : info.param.args)
        n += "_" + (a.empty() ? std::string("empty") : a);
    n += info.param.lpt1 ? "" : "_nolpt1";
    n += info.param.lpt2 ? "" : "_nolpt2";
    return n;
}

INSTANTIATE_TEST_SUITE_P(Args, PortSelection, ::testing::ValuesIn(PORTS), port_case_name);

TEST_F(Session, FallbackKeyWaitAtEndOfInputInstallsNothing)
{
    fake::input = "";
    EXPECT_EQ(fake::run({}), 1);
    EXPECT_TRUE(fake::calls.empty());
    EXPECT_TRUE(fake::log.empty());
}

TEST_F(Session, ExitDialogue)
{
    run("");
    EXPECT_EQ(fake::screen, "{BG1}{CLS}" + POWER_UP + MENU + BYE);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fake::keys, 2);
}

// Answers that name no command redraw the menu with no message.
TEST_F(Session, NonCommandsRedrawTheMenu)
{
    std::string typed;
    for (const char *a : { "", " v", "a", "E", "f", "G", "h", "I", "k", "O", "q", "T", "u",
                           "W", "y", "0", "9", "?", "\t", "@x", "\x80", "\xFF", "[" })
        typed += std::string(a) + "\n";
    run(typed);
    std::string s = between(typed);
    // Only the echoed answers and the menus in between.
    size_t menus = 0, pos = 0;
    while ((pos = s.find(MENU, pos)) != std::string::npos) {
        menus++;
        pos += MENU.size();
    }
    EXPECT_EQ(menus, 22u);
    EXPECT_EQ(fake::keys, 2);
    EXPECT_TRUE(fake::log.size() == 4u); // only the start-up reset
}

struct command_case {
    const char *typed;    // lines typed at the menu and after
    const char *expected; // what the command shows before the next menu
};

void PrintTo(const command_case &c, std::ostream *os)
{
    *os << ::testing::PrintToString(std::string(c.typed));
}

class Command : public Session, public ::testing::WithParamInterface<command_case> {};

TEST_P(Command, ScreenIsExact)
{
    run(GetParam().typed);
    EXPECT_EQ(between(GetParam().typed), GetParam().expected);
}

const std::string E = ENTER; // shorthand in the table below

const command_case COMMANDS[] = {
    { "c\n\n", "c\n\nChip cancellato!\n\nPremi Enter per continuare...\n\n" },
    { "C whatever\n\n", "C whatever\n\nChip cancellato!\n\nPremi Enter per continuare...\n\n" },
    { "r\n\n", "r\n\nContenuto del Chip trasferito in memoria!\n\nPremi Enter per continuare...\n\n" },
    { "z\nignored\n", "z\n\nMemoria caricata con FF!\n\nPremi Enter per continuare...\nignored\n" },
    { "p\n\n", "p\nAttendere... Sto programmando il Chip!\nHo programmato il Chip!\n\nPremi Enter per continuare...\n\n" },
    { "b\n\n", "b\n\nIl dispositivo e' pulito!\n\nPremi Enter per continuare...\n\n" },
    { "j\n\n", "j\n{CLS}\nLettura dei byte di signature\n\nsignature byte 1:  FF\nsignature byte 2:  FF\n"
               "signature byte 3:  FF\n\nPremi Enter per continuare...\n\n" },
    { "m\ns\n\n", "m\n{CLS}\nPROGRAMMAZIONE DEL LOCK BIT 1\n\n\nSei sicuro di voler programmare il lock bit 1?\n\n"
                  "\nPremi S o N per continuare!\ns\n\nHo programmato il lock bit 1!\n\nPremi Enter per continuare...\n\n" },
    { "N\nSi\n\n", "N\n{CLS}\nPROGRAMMAZIONE DEL LOCK BIT 2\n\n\nSei sicuro di voler programmare il lock bit 2?\n\n"
                   "\nPremi S o N per continuare!\nSi\n\nHo programmato il lock bit 2!\n\nPremi Enter per continuare...\n\n" },
    { "m\nn\n", "m\n{CLS}\nPROGRAMMAZIONE DEL LOCK BIT 1\n\n\nSei sicuro di voler programmare il lock bit 1?\n\n"
                "\nPremi S o N per continuare!\nn\n" },
    { "n\n\n", "n\n{CLS}\nPROGRAMMAZIONE DEL LOCK BIT 2\n\n\nSei sicuro di voler programmare il lock bit 2?\n\n"
               "\nPremi S o N per continuare!\n\n" },
    { "n\n s\n", "n\n{CLS}\nPROGRAMMAZIONE DEL LOCK BIT 2\n\n\nSei sicuro di voler programmare il lock bit 2?\n\n"
                 "\nPremi S o N per continuare!\n s\n" },
    { "l\n\n\n", "l\nNome del file: \nErrore nell'apertura o lettura del file.\n\nPremi Enter per continuare...\n\n" },
    { "s\n\n\n", "s\nNome del File: \nErrore nell'apertura o lettura del file.\n\nPremi Enter per continuare...\n\n" },
    { "l\nabcdefghijklmnopqrst\n\n", "l\nNome del file: abcdefghijklmnopqrst\n"
                                     "Errore nell'apertura o lettura del file.\n\nPremi Enter per continuare...\n\n" },
    { "s\nno-such-dir/x.bin\n\n", "s\nNome del File: no-such-dir/x.bin\nErrore nell'apertura o lettura del file.\n"
                                  "\nPremi Enter per continuare...\n\n" },
};

std::string command_name(const ::testing::TestParamInfo<command_case> &info)
{
    std::string n;
    for (const char *p = info.param.typed; *p; p++)
        n += isalnum((unsigned char)*p) ? *p : '_';
    return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Menu, Command, ::testing::ValuesIn(COMMANDS), command_name);

TEST_F(Session, VerifyOkAndVerifyWithMismatches)
{
    // The lines read 0xFF: an erased buffer verifies, a zeroed one does not.
    run("z\n\nv\n\n");
    std::string ok = between("");
    EXPECT_NE(ok.find("v\nVerifica OK!\n" + ENTER + "\n"), std::string::npos);

    fake::clear();
    fake::on_read = [](WORD) { return (BYTE)0x00; };
    fake::input = "kr\n\n";
    fake::input += "z\n\nv\n" + std::string(16, 'k') + "x\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    std::string s = fake::screen;
    size_t v = s.find("v\n{CLS}?0000=00#FF ");
    ASSERT_NE(v, std::string::npos);
    // No Enter wait and no message after the list: the menu comes next.
    std::string after = "\nPremi un tasto per continuare\n{KEY}{CLS}" + MENU;
    EXPECT_NE(s.find(after, v), std::string::npos);
    EXPECT_EQ(s.find("Verifica OK!"), std::string::npos);
}

TEST_F(Session, ChipOperationsGetMainsShadows)
{
    run("c\n\n");
    // Start-up reset, then erase's own reset from the idle shadows.
    std::string w = fake::writes();
    EXPECT_EQ(w.substr(0, 32), "C0D DF7 C0D C0F C0D DF7 C0D C0F ");
    EXPECT_NE(w.find("D18 C0D C0F C07 D08 C05 C07 C03 C07"), std::string::npos);
}

TEST_F(Session, DumpReturnsWithoutEnterWait)
{
    run("z\n\nd\nkkkkkkk");
    std::string s = between("");
    size_t keys = 0;
    for (size_t p = s.find("{KEY}"); p != std::string::npos; p = s.find("{KEY}", p + 1))
        keys++;
    EXPECT_EQ(keys, 7u);
    // After the seventh key the screen is cleared and the menu follows.
    EXPECT_NE(s.find("07F0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n\nPremi un tasto per continuare\n{KEY}{CLS}"),
              std::string::npos);
    EXPECT_EQ(fake::keys, 2 + 7);
}

struct end_case {
    const char *name;
    std::string input; // ends somewhere inside the run
    int keys;          // key waits completed
};

void PrintTo(const end_case &c, std::ostream *os)
{
    *os << c.name;
}

class EndOfInput : public ::testing::TestWithParam<end_case> {};

TEST_P(EndOfInput, LeavesThroughShutDownWithStatus1)
{
    fake::clear();
    fake::input = GetParam().input;
    EXPECT_EQ(fake::run({ "1" }), 1);
    std::string tail = POWER_DOWN + "{BG0}{CLS}";
    ASSERT_GE(fake::screen.size(), tail.size());
    EXPECT_EQ(fake::screen.substr(fake::screen.size() - tail.size()), tail);
    EXPECT_EQ(fake::calls, (std::vector<std::string>{ "tinit", "disable_traps", "tend", "enable_traps" }));
    EXPECT_EQ(fake::keys, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Reads, EndOfInput, ::testing::Values(
    end_case{ "power_up_key", "", 0 },
    end_case{ "menu", "k", 1 },
    end_case{ "enter_wait", "kz\n", 1 },
    end_case{ "file_name", "kl\n", 1 },
    end_case{ "lock_confirmation", "km\n", 1 },
    end_case{ "dump_key", "kd\nkk", 3 },
    end_case{ "exit_key", "kx\n", 1 }),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Session, EndOfInputAtLockConfirmationNeverLocks)
{
    fake::input = "km\n";
    fake::run({ "1" });
    EXPECT_EQ(fake::writes(), "C0D DF7 C0D C0F");
}

TEST_F(Session, StopRequestEndsTheRunAfterTheCommand)
{
    // A SIGTERM that came during C: C completes, then the run ends.
    fake::input = "kc\n\n";
    fake::stop_status = 143;
    EXPECT_EQ(fake::run({ "1" }), 143);
    EXPECT_NE(fake::writes().find("C03 C07 C0D DF7 C0D C0F"), std::string::npos);
    std::string tail = "Chip cancellato!\n" + ENTER + "\n" + POWER_DOWN + "{BG0}{CLS}";
    EXPECT_EQ(fake::screen.substr(fake::screen.size() - tail.size()), tail);
}

} // namespace

namespace {

// Each chip operation runs with console output held back (so that an
// output that stops reading cannot hold the chip away from idle), and only
// it: the start-up reset, the menu and the commands' own texts go out as
// usual, and no run ends holding output back.
TEST_F(Session, ChipOperationsHoldOutputBack)
{
    fake::input = "kx\nk";
    fake::run({ "1" });
    size_t startup = fake::log.size(); // the reset before the power-up texts
    ASSERT_GT(startup, 0u);
    struct {
        const char *typed;
        const char *held; // the operation's own text
    } cases[] = {
        { "c\n\n", "" },
        { "r\n\n", "" },
        { "p\n\n", "Attendere... Sto programmando il Chip!\n" },
        { "z\n\nv\n\n", "" }, // memory as the chip reads: no mismatch list
        { "b\n\n", "" },
        { "j\n\n", "signature byte 1:  FF\nsignature byte 2:  FF\nsignature byte 3:  FF\n" },
        { "m\ns\n\n", "" },
        { "n\ns\n\n", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        fake::clear();
        fake::input = std::string("k") + c.typed + "x\nk";
        EXPECT_EQ(fake::run({ "1" }), 0);
        EXPECT_EQ(fake::calls, (std::vector<std::string>{ "tinit", "disable_traps", "tend", "enable_traps" }));
        ASSERT_GT(fake::log.size(), startup);
        for (size_t i = 0; i < fake::log.size(); i++)
            EXPECT_EQ(fake::log[i].held, i >= startup) << "access " << i;
        EXPECT_EQ(fake::held_text, c.held);
    }
}

} // namespace

namespace {

// No text is looked up while a chip operation drives the adapter (the
// lookups of the catalogue may read a file): the test console records a
// lookup while output is held back, which brackets every operation, as a
// fault. P at a terminal (its line and progress line), V with pages of
// differences (their key prompts come inside the operation), J, and a
// one-shot run of every action, -w's progress line with it.
class Lookups : public Scratch {};

TEST_F(Lookups, NoneWhileAChipOperationRuns)
{
    const std::vector<std::string> installed = { "tinit", "disable_traps", "tend", "enable_traps" };
    fake::clear();
    fake::tty_cols = 80;
    fake::on_read = [](WORD) { return (BYTE)0x00; }; // every byte differs from memory's FF
    fake::input = "kp\n\nv\n" + std::string(16, 'k') + "j\n\nx\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    EXPECT_EQ(fake::calls, installed);
    EXPECT_NE(fake::held_text.find("Attendere... Sto programmando il Chip!\n"), std::string::npos);
    EXPECT_NE(fake::held_text.find("?07FF=00#FF \nPremi un tasto per continuare\n"), std::string::npos);
    EXPECT_FALSE(fake::statuses.empty()); // the progress line was there

    write(path("ff.bin"), bytes(2048, 0xFF));
    fake::clear();
    fake::tty_cols = 80;
    EXPECT_EQ(fake::run({ "-y", "-s", "-r", path("r.bin"), "-e", "-b", "-w", path("ff.bin"), "-c",
                          path("ff.bin"), "-l", "12", "1" }),
              0)
        << fake::errors;
    EXPECT_EQ(fake::calls, installed);
    EXPECT_NE(fake::screen.find("Programmazione di "), std::string::npos);
    EXPECT_NE(fake::screen.find("Lock bit 2 scritto.\n"), std::string::npos);
    EXPECT_FALSE(fake::statuses.empty());
}

} // namespace
