// SPDX-License-Identifier: GPL-2.0-or-later
// Scripted runs: the program driven from a pipe or a file, no terminal.
#include "operator.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One step of a session: wait for `after` on the screen, then type `keys`.
struct Step {
    std::string after, keys;
};

// 2048 differences: 15 full pages of the mismatch list and the last one.
std::vector<Step> mismatch_pages()
{
    return std::vector<Step>(16, Step{KEY, "k"});
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Step> SESSION = std::vector<Step>{
    {POWER_UP, "\n"},
    {PROMPT, "z\n"}, {ENTER, "\n"},
    {PROMPT, "l\n"}, {"Nome del file: ", "image.bin\n"}, {ENTER, "\n"},
    {PROMPT, "s\n"}, {"Nome del File: ", "copy.bin\n"}, {ENTER, "\n"},
    {PROMPT, "d\n"},
    {KEY, "1"}, {KEY, "2"}, {KEY, "3"}, {KEY, "4"}, {KEY, "5"}, {KEY, "6"}, {KEY, "7"},
    {PROMPT, "m\n"}, {"continuare!\n", "n\n"},
    {PROMPT, "q\n"},
    {PROMPT, "p\n"}, {ENTER, "\n"},
    {PROMPT, "v\n"}, {ENTER, "\n"},
    {PROMPT, "j\n"}, {ENTER, "\n"},
    {PROMPT, "r\n"}, {ENTER, "\n"},
    {PROMPT, "z\n"}, {ENTER, "\n"},
    {PROMPT, "b\n"}, {ENTER, "\n"},
    {PROMPT, "v\n"},
} + mismatch_pages() + std::vector<Step>{
    {PROMPT, "x\n"}, {POWER_DOWN, "k"},
};

// Whether the step answers a key wait (the rest answer line reads).
bool at_key_wait(const Step &st)
{
    return st.after == POWER_UP || st.after == KEY || st.after == POWER_DOWN;
}

std::string keys_of(const std::vector<Step> &steps)
{
    std::string s;
    for (auto &st : steps)
        s += st.keys;
    return s;
}

// The text of `out` as a terminal shows it: every line typed at a line read
// echoed after the text it answers (a key wait echoes nothing).
std::string echoed(const std::string &out, const std::vector<Step> &steps)
{
    std::string s = out;
    size_t pos = 0;
    for (auto &st : steps) {
        size_t at = s.find(st.after, pos);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no \"" << st.after << "\" in the output";
            return s;
        }
        pos = at + st.after.size();
        if (at_key_wait(st))
            continue;
        s.insert(pos, st.keys);
        pos += st.keys.size();
    }
    return s;
}

} // namespace

// The same keys through a pipe, from a file and at a terminal give the
// same text, without any control sequence off the terminal, and the same
// files. The terminal starts with echo off (as a program that crashed may
// leave it): its line reads turn echo on, so it shows what was typed at
// them, and it is left without echo.
TEST(Script, SameResultsAsATerminal)
{
    std::vector<unsigned char> img = pattern(3);

    Scratch tty_dir;
    tty_dir.put("image.bin", img);
    Launch how;
    how.echo = false;
    Terminal t(tty_dir, how);
    for (auto &st : SESSION) {
        t.expect(st.after);
        // Typed ahead of its read, a line would not be echoed.
        if (at_key_wait(st))
            t.key(st.keys);
        else
            t.line(st.keys);
    }
    Outcome o = t.wait();
    EXPECT_EQ(o.str(), "exit status 0");
    EXPECT_TRUE(same_settings(t.initial(), t.settings()));
    EXPECT_EQ(tty_dir.get("copy.bin"), img);
    EXPECT_EQ(tty_dir.get("at89c2051.sim"), chip_file(img));
    EXPECT_NE(t.text().find("Verifica OK!"), std::string::npos);
    EXPECT_NE(t.text().find("?0000="), std::string::npos);

    for (ScriptInput in : {PIPE, FILE_IN}) {
        SCOPED_TRACE(in == PIPE ? "pipe" : "file");
        Scratch dir;
        dir.put("image.bin", img);
        ScriptResult r = run_script(dir, {sim_binary(), "1"}, keys_of(SESSION), in);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find('\033'), std::string::npos);
        EXPECT_EQ(echoed(r.out, SESSION), t.text());
        EXPECT_EQ(dir.get("copy.bin"), img);
        EXPECT_EQ(dir.get("at89c2051.sim"), chip_file(img));
    }
}

// The end of input at any read ends the run through the shut-down
// sequence, without a key wait, with status 1; a last line without its
// line end still counts.
TEST(Script, EndOfInput)
{
    struct Case {
        const char *name;
        const char *input;
        ScriptInput how;
        const char *ran; // a text the run must have shown
    } cases[] = {
        {"no input at all", "", DEV_NULL, "PROCEDURA DI AVVIO!"},
        {"at the power-up key wait", "", PIPE, "PROCEDURA DI AVVIO!"},
        {"at the menu", "\n", PIPE, PROMPT.c_str()},
        {"a last line without its end", "\nz", PIPE, "Memoria caricata con FF!"},
        {"at an Enter wait", "\nz\n", FILE_IN, ENTER.c_str()},
        {"at a file name", "\ns\n", PIPE, "Nome del File: "},
        {"at a dump key wait", "\nd\n12", PIPE, "\n0150 "},
        {"at a lock confirmation", "\nm\n", PIPE, "Premi S o N"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        ScriptResult r = run_script(dir, {sim_binary(), "1"}, c.input, c.how);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.ran), std::string::npos) << r.out;
        // The power-down texts come last: no key was waited for.
        ASSERT_GE(r.out.size(), POWER_DOWN.size());
        EXPECT_EQ(r.out.substr(r.out.size() - POWER_DOWN.size()), POWER_DOWN);
    }
}

namespace {

// The shell snippets of a document (doc/scripting.md by default), in order.
std::vector<std::string> doc_snippets(const char *doc = "/doc/scripting.md")
{
    std::ifstream f(std::string(CHIPBURN_SOURCE_DIR) + doc);
    std::vector<std::string> blocks;
    std::string line, block;
    bool in = false;
    while (std::getline(f, line)) {
        if (!in && line == "```sh") {
            in = true;
            block.clear();
        } else if (in && line == "```") {
            in = false;
            blocks.push_back(block);
        } else if (in) {
            block += line + "\n";
        }
    }
    return blocks;
}

// The folder a snippet runs in: `chipburn` on its PATH is chipburn-sim.
void bench_as_chipburn(const Scratch &dir)
{
    std::string bin = dir.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(symlink(sim_binary().c_str(), (bin + "/chipburn").c_str()), 0);
}

} // namespace

// The documentation's example, exactly as written, on the bench: it
// programs and verifies the file; it fails on a chip with a stuck cell and
// without the file, never saying it verified.
// The snippets of doc/scripting.md: the one-shot example, production, the
// menu's example, its two other runs, and the one from SDCC (run in
// tests/toolchain). The README shows the one-shot and the menu example.
enum { ONESHOT, PRODUCTION, MENU_EXAMPLE, OTHER_RUNS, SNIPPETS = 6 };

TEST(Script, DocumentationExample)
{
    std::vector<std::string> snippets = doc_snippets();
    ASSERT_EQ(snippets.size(), (size_t)SNIPPETS);
    const std::string &example = snippets[MENU_EXAMPLE];
    EXPECT_NE(example.find("chipburn 1"), std::string::npos) << example;
    // The README shows the same example.
    std::vector<std::string> readme = doc_snippets("/README.md");
    ASSERT_EQ(readme.size(), 3u); // and the one from SDCC, run in tests/toolchain
    EXPECT_EQ(readme[1], example);
    std::vector<unsigned char> img = pattern(9);
    const std::string OK = "firmware.bin: programmed and verified\n";
    struct Case {
        const char *name;
        bool file;
        const char *fault;
        bool ok;
        bool english; // the user's shell asks for English: LC_ALL=C keeps the texts
    } cases[] = {
        {"a good chip", true, nullptr, true, false},
        {"a good chip, a shell in English", true, nullptr, true, true},
        {"a stuck cell", true, "CHIPBURN_SIM_FAULT=stuck=0010:00", false, false},
        {"no file", false, nullptr, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        bench_as_chipburn(dir);
        if (c.file)
            dir.put("firmware.bin", img);
        std::ofstream(dir.file("example.sh")) << example;
        std::vector<std::string> env{"CHIPBURN_SIM_CLOCK=virtual"};
        if (c.fault)
            env.push_back(c.fault);
        if (c.english) {
            env.push_back("LANG=C.UTF-8");
            env.push_back("LANGUAGE=en");
            env.push_back("CHIPBURN_LOCALEDIR=" CHIPBURN_TEST_LOCALEDIR);
        }
        ScriptResult r = run_script(dir, {"/bin/sh", "example.sh"}, "", DEV_NULL, env);
        if (c.ok) {
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, OK);
            EXPECT_EQ(dir.get("at89c2051.sim"), chip_file(img));
        } else {
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(r.out, "");
        }
        if (c.fault) {
            std::vector<unsigned char> log = dir.get("chipburn.log");
            EXPECT_NE(std::string(log.begin(), log.end()).find("?0010=00#"), std::string::npos);
        }
        if (!c.file) {
            EXPECT_FALSE(dir.exists("chipburn.log")); // chipburn never ran
        }
    }
}

// The other two snippets: R then S saves the chip; C then B finds it
// blank.
TEST(Script, DocumentationOtherRuns)
{
    std::vector<std::string> snippets = doc_snippets();
    ASSERT_EQ(snippets.size(), (size_t)SNIPPETS);
    std::vector<unsigned char> img = pattern(10);
    for (int i = OTHER_RUNS; i < OTHER_RUNS + 2; i++) {
        SCOPED_TRACE(snippets[i]);
        Scratch dir;
        bench_as_chipburn(dir);
        dir.put("at89c2051.sim", chip_file(img));
        std::ofstream(dir.file("run.sh")) << "set -e\n" << snippets[i];
        ScriptResult r = run_script(dir, {"/bin/sh", "run.sh"}, "", DEV_NULL);
        EXPECT_EQ(r.status, 0);
        if (i == OTHER_RUNS) {
            EXPECT_EQ(dir.get("chip.bin"), img);
        } else {
            EXPECT_EQ(dir.get("at89c2051.sim"), chip_file({}));
        }
    }
}

// The one-shot example of the documentation and the README, as written:
// it programs and verifies the file; on a chip with a stuck cell and
// without the file it fails, never saying it verified, and without the
// file it leaves the chip alone.
TEST(Script, DocumentationOneShotExample)
{
    std::vector<std::string> snippets = doc_snippets();
    ASSERT_EQ(snippets.size(), (size_t)SNIPPETS);
    const std::string &example = snippets[ONESHOT];
    EXPECT_EQ(doc_snippets("/README.md")[0], example);
    std::vector<unsigned char> img = pattern(11);
    const std::vector<unsigned char> other = chip_file(pattern(12));
    struct Case {
        const char *name;
        bool file;
        const char *fault;
        int status;
    } cases[] = {
        {"a good chip", true, nullptr, 0},
        {"a stuck cell", true, "CHIPBURN_SIM_FAULT=stuck=0010:00", 4},
        {"no file", false, nullptr, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        bench_as_chipburn(dir);
        dir.put("at89c2051.sim", other);
        if (c.file)
            dir.put("firmware.bin", img);
        std::ofstream(dir.file("example.sh")) << example;
        std::vector<std::string> env{"CHIPBURN_SIM_CLOCK=virtual"};
        if (c.fault)
            env.push_back(c.fault);
        ScriptResult r = run_script(dir, {"/bin/sh", "example.sh"}, "", DEV_NULL, env);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.status == 0 ? "firmware.bin: programmed and verified\n" : "");
        if (c.status == 0) {
            EXPECT_EQ(dir.get("at89c2051.sim"), chip_file(img));
        }
        if (!c.file) {
            EXPECT_EQ(dir.get("at89c2051.sim"), other); // checked before the chip was touched
        }
    }
}

// The production example: two chips and "q", each erased, programmed,
// verified and locked.
TEST(Script, DocumentationProductionExample)
{
    std::vector<std::string> snippets = doc_snippets();
    ASSERT_EQ(snippets.size(), (size_t)SNIPPETS);
    std::vector<unsigned char> img = pattern(13);
    img[0x7FE] = img[0x7FF] = 0xFF; // room for the serial
    Scratch dir;
    bench_as_chipburn(dir);
    dir.put("firmware.bin", img);
    std::ofstream(dir.file("run.sh")) << snippets[PRODUCTION];
    ScriptResult r = run_script(dir, {"/bin/sh", "run.sh"}, "\n\nq\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Chip 2: OK in "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Chip: 2, riusciti: 2, falliti: 0\n"), std::string::npos) << r.out;
    img[0x7FE] = 1001 >> 8; // the second chip's serial
    img[0x7FF] = 1001 & 0xFF;
    EXPECT_EQ(dir.get("at89c2051.sim"), chip_file(img, 3));
    std::vector<unsigned char> next = dir.get("next-serial.txt");
    EXPECT_EQ(std::string(next.begin(), next.end()), "1002\n");
    std::vector<unsigned char> log = dir.get("production.jsonl");
    std::string text(log.begin(), log.end());
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("\"serial\":1001,"), std::string::npos) << text;
}

// The Makefile target, run by make: it flashes the file, and a chip that
// does not verify stops make.
TEST(Script, DocumentationMakefileTarget)
{
    std::ifstream f(std::string(CHIPBURN_SOURCE_DIR) + "/doc/scripting.md");
    std::string line, makefile;
    bool in = false;
    while (std::getline(f, line)) {
        if (line == "```make")
            in = true;
        else if (in && line == "```")
            break;
        else if (in)
            makefile += line + "\n";
    }
    ASSERT_NE(makefile.find("flash:"), std::string::npos) << makefile;
    std::vector<unsigned char> img = pattern(14);
    for (bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "a stuck cell" : "a good chip");
        Scratch dir;
        bench_as_chipburn(dir);
        dir.put("firmware.bin", img);
        std::ofstream(dir.file("Makefile")) << makefile;
        std::vector<std::string> env{"CHIPBURN_SIM_CLOCK=virtual"};
        if (stuck)
            env.push_back("CHIPBURN_SIM_FAULT=stuck=0010:00");
        // What the build made: the image as Intel HEX, by objcopy.
        ScriptResult r = run_script(dir, {"/bin/sh", "-c",
                             "objcopy -I binary -O ihex firmware.bin firmware.ihx && make -s flash"},
                       "", DEV_NULL, env);
        EXPECT_EQ(r.status != 0, stuck) << r.out;
        if (!stuck) {
            EXPECT_EQ(dir.get("at89c2051.sim"), chip_file(img));
        }
    }
}

// The command that doc/scripting.md and chipburn(1) give for the checksum
// line's two figures, as written (Debian 12's coreutils has no cksum -a
// crc32b): for a full image, a short one and one with 0xFF past the chip,
// it prints what the one-shot run prints after -w, file name aside.
TEST(Script, DocumentationChecksumCommand)
{
    auto command_in = [](const std::string &doc, const std::string &start) {
        std::ifstream f(std::string(CHIPBURN_SOURCE_DIR) + doc);
        std::string line;
        while (std::getline(f, line))
            if (line.rfind(start, 0) == 0)
                return line;
        return std::string();
    };
    std::string cmd = command_in("/doc/scripting.md", "    python3 -c ");
    ASSERT_NE(cmd, "") << "no command in doc/scripting.md";
    cmd = cmd.substr(4);
    std::string man = command_in("/doc/chipburn.1", "python3 \\-c ");
    for (size_t at; (at = man.find("\\-")) != std::string::npos;)
        man.replace(at, 2, "-");
    EXPECT_EQ(man, cmd) << "chipburn(1) gives another command";
    std::vector<unsigned char> full = pattern(15), shorter(full.begin(), full.begin() + 100), padded(full);
    padded.resize(full.size() + 300, 0xFF);
    for (const auto &img : { full, shorter, padded }) {
        SCOPED_TRACE(std::to_string(img.size()) + " bytes");
        Scratch dir;
        dir.put("firmware.bin", img);
        ScriptResult burn = run_script(dir, {sim_binary(), "-w", "firmware.bin"}, "", DEV_NULL);
        ASSERT_EQ(burn.status, 0) << burn.out;
        size_t at = burn.out.find("Somma ");
        ASSERT_NE(at, std::string::npos) << burn.out;
        std::string line = burn.out.substr(at, burn.out.find(" (firmware.bin)\n", at) - at);
        ScriptResult sum = run_script(dir, {"/bin/sh", "-c", cmd}, "", DEV_NULL);
        EXPECT_EQ(sum.status, 0);
        EXPECT_EQ(sum.out, line + "\n");
    }
}
