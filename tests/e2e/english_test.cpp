// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's session in English (LANGUAGE=en) on the bench with the
// virtual clock: every command of the menu, at a terminal and through a
// pipe, against golden screens of its own; and which language each locale
// gives.
#include "operator.h"
#include "../support/screens.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

namespace {

namespace en = screens::en;

// The program in English: C.UTF-8 (the one locale every system has) and
// LANGUAGE, with the build's catalogues.
std::vector<std::string> english(std::vector<std::string> env = {})
{
    env.push_back("CHIPBURN_SIM_CLOCK=virtual");
    env.push_back("CHIPBURN_LOCALEDIR=" CHIPBURN_TEST_LOCALEDIR);
    env.push_back("LANG=C.UTF-8");
    env.push_back("LANGUAGE=en");
    return env;
}

// One exchange: the program shows `shown`, then the operator types
// `typed`, at a key wait (no echo) or at a line read (echoed).
struct Exchange {
    std::string shown, typed;
    bool key;
};

// An image without 0xFF, so that V of an erased chip lists every address.
std::vector<unsigned char> image()
{
    std::vector<unsigned char> img(2048);
    for (int i = 0; i < 2048; i++)
        img[i] = (unsigned char)((i * 7 + 1) % 255);
    return img;
}

std::string hex(const char *fmt, unsigned a, unsigned b = 0, unsigned c = 0)
{
    char buf[32];
    snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

// D: 21 lines a page, each later page after an empty line.
std::vector<Exchange> dump_pages(const std::vector<unsigned char> &img)
{
    std::vector<Exchange> v;
    for (int line = 0; line < 128;) {
        std::string page = line ? "\n" : "";
        for (int i = 0; i < 21 && line < 128; i++, line++) {
            page += hex("%.4X", line * 16);
            for (int k = 0; k < 16; k++)
                page += hex(" %.2X", img[line * 16 + k]);
            page += "\n";
        }
        v.push_back({ page + en::KEY, "k", true });
    }
    return v;
}

// V of an erased chip: every address, 6 to a line, 22 lines a page.
std::vector<Exchange> mismatch_pages(const std::vector<unsigned char> &img)
{
    std::vector<Exchange> v;
    std::string page;
    for (int a = 0; a < 2048; a++) {
        page += hex("?%.4X=%.2X#%.2X ", a, 0xFF, img[a]);
        if (a % 6 == 5)
            page += "\n";
        if (a % 132 == 131 || a == 2047) {
            v.push_back({ page + en::KEY, "k", true });
            page.clear();
        }
    }
    return v;
}

std::string lock_question(int bit)
{
    return "\nPROGRAMMING LOCK BIT " + std::to_string(bit) + "\n\n\nAre you sure you want to " +
           "program lock bit " + std::to_string(bit) + "?\n\n\nPress Y or N to continue!\n";
}

// Every command: Z, L (a missing file, then image.bin), D, P, V, S, R, B,
// J, M refused and confirmed with Y, N confirmed with S, C, B, V of the
// erased chip, X.
std::vector<Exchange> session()
{
    const std::string menu = en::menu();
    const std::vector<unsigned char> img = image();
    std::vector<Exchange> s = {
        { en::POWER_UP, " ", true },
        { menu, "z\n", false }, { "\nMemory filled with FF!\n" + en::ENTER, "\n", false },
        { menu, "l\n", false }, { "File name: ", "missing.bin\n", false },
        { "Error opening or reading the file.\n" + en::ENTER, "\n", false },
        { menu, "L\n", false }, { "File name: ", "image.bin\n", false },
        { "File loaded into memory!\n" + en::ENTER, "\n", false },
        { menu, "d\n", false },
    };
    for (const Exchange &e : dump_pages(img))
        s.push_back(e);
    std::vector<Exchange> more = {
        { menu, "p\n", false },
        { "Please wait... Programming the Chip!\nChip programmed!\n" + en::ENTER, "\n", false },
        { menu, "v\n", false }, { "Verify OK!\n" + en::ENTER, "\n", false },
        { menu, "s\n", false }, { "Save as: ", "copy.bin\n", false },
        { "File saved!\n" + en::ENTER, "\n", false },
        { menu, "r\n", false }, { "\nChip contents copied into memory!\n" + en::ENTER, "\n", false },
        { menu, "b\n", false }, { "\nThe device is NOT blank\n" + en::ENTER, "\n", false },
        { menu, "j\n", false },
        { "\nReading the signature bytes\n\nsignature byte 1:  1E\nsignature byte 2:  21\n"
          "signature byte 3:  FF\n" + en::ENTER, "\n", false },
        { menu, "m\n", false }, { lock_question(1), "n\n", false },
        { menu, "m\n", false }, { lock_question(1), "y\n", false },
        { "\nLock bit 1 programmed!\n" + en::ENTER, "\n", false },
        { menu, "N\n", false }, { lock_question(2), "S\n", false },
        { "\nLock bit 2 programmed!\n" + en::ENTER, "\n", false },
        { menu, "c\n", false }, { "\nChip erased!\n" + en::ENTER, "\n", false },
        { menu, "b\n", false }, { "\nThe device is blank!\n" + en::ENTER, "\n", false },
        { menu, "v\n", false },
    };
    for (const Exchange &e : more)
        s.push_back(e);
    for (const Exchange &e : mismatch_pages(img))
        s.push_back(e);
    s.push_back({ menu, "x\n", false });
    s.push_back({ en::POWER_DOWN, "k", true });
    return s;
}

// No Italian word in text.
void expect_english(const std::string &text)
{
    for (const char *word : screens::ITALIAN_WORDS)
        EXPECT_EQ(text.find(word), std::string::npos) << "\"" << word << "\" in\n" << text;
}

} // namespace

// At a terminal: each screen exactly, the progress line in English (a
// decimal point, the time left after its figure), the chip erased at the
// end with both lock bits cleared, the saved file the image.
TEST(English, EveryCommandAtATerminal)
{
    Scratch dir;
    dir.put("image.bin", image());
    Launch how;
    how.env = english();
    Terminal t(dir, how);
    std::string echo;
    size_t p_from = 0;
    for (const Exchange &e : session()) {
        EXPECT_EQ(t.expect(e.shown), echo + e.shown);
        if (e.typed == "p\n")
            p_from = t.raw().size();
        if (e.key) {
            t.key(e.typed);
            echo.clear();
        } else {
            t.line(e.typed);
            echo = e.typed;
        }
    }
    Outcome o = t.wait();
    EXPECT_EQ(o.str(), "exit status 0");
    std::vector<std::string> lines = progress_lines(
        t.raw().substr(p_from), "Please wait... Programming the Chip!\n", "Chip programmed!");
    ASSERT_EQ(lines.size(), 65u);
    EXPECT_EQ(lines[0], "   0/2048 [....................]   0%   0.0 s,   8.8 s left");
    EXPECT_EQ(lines[32], "1024/2048 [##########..........]  50%   4.4 s,   4.4 s left");
    EXPECT_EQ(lines[64], "");
    EXPECT_EQ(dir.get("copy.bin"), image());
    EXPECT_EQ(dir.get("at89c2051.sim"), chip_file(std::vector<unsigned char>(2048, 0xFF)));
    expect_english(t.text());
}

// Through a pipe: the same keys give the same screens, without echo,
// colour or clear, and the same files.
TEST(English, EveryCommandThroughAPipe)
{
    Scratch dir;
    dir.put("image.bin", image());
    std::string keys, shown;
    for (const Exchange &e : session()) {
        keys += e.typed;
        shown += e.shown;
    }
    ScriptResult r = run_script(dir, { sim_binary(), "1" }, keys, PIPE, english());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, shown);
    EXPECT_EQ(dir.get("copy.bin"), image());
    EXPECT_EQ(dir.get("at89c2051.sim"), chip_file(std::vector<unsigned char>(2048, 0xFF)));
    expect_english(r.out);
}

// Which language each environment gives, as gettext chooses: LANGUAGE
// first (under any locale but C), then LC_ALL, LC_MESSAGES, LANG. A locale
// that this system may lack (en_US.UTF-8, en_ZZ.UTF-8) still chooses
// English; no locale, C and POSIX give the source texts; so does it_IT.
TEST(English, TheLocaleChoosesTheLanguage)
{
    const std::string localedir = "CHIPBURN_LOCALEDIR=" CHIPBURN_TEST_LOCALEDIR;
    const struct {
        std::vector<std::string> env;
        bool english;
    } cases[] = {
        { {}, false },
        { { "LANGUAGE=en" }, false }, // no locale: LANGUAGE is not looked at
        { { "LC_ALL=C", "LANGUAGE=en" }, false },
        { { "LANG=POSIX", "LANGUAGE=en" }, false },
        { { "LANG=C.UTF-8" }, false },
        { { "LANG=it_IT.UTF-8" }, false },
        { { "LANG=C.UTF-8", "LANGUAGE=en" }, true },
        { { "LANG=en_US.UTF-8" }, true },
        { { "LANG=en_ZZ.UTF-8" }, true },
        { { "LANG=it_IT.UTF-8", "LC_MESSAGES=en_GB.UTF-8" }, true },
        { { "LANG=it_IT.UTF-8", "LC_ALL=en_US.UTF-8" }, true },
        { { "LANG=en_US.UTF-8", "LANGUAGE=it" }, false },
        { { "LANG=en_US.UTF-8", "LANGUAGE=it:en" }, false },
        { { "LANG=C.UTF-8", "LANGUAGE=de:en" }, true },
        { { "LANG=de_DE.UTF-8" }, false }, // no German catalogue: the source texts
    };
    for (const auto &c : cases) {
        std::string name;
        for (const std::string &e : c.env)
            name += e + " ";
        SCOPED_TRACE(name);
        Scratch dir;
        std::vector<std::string> env = c.env;
        env.push_back(localedir);
        env.push_back("CHIPBURN_SIM_CLOCK=virtual");
        ScriptResult r = run_script(dir, { sim_binary(), "1" }, "\nx\n\n", PIPE, env);
        EXPECT_EQ(r.status, 0);
        const std::string &up = c.english ? en::POWER_UP : screens::POWER_UP;
        const std::string &menu = c.english ? en::menu() : screens::menu();
        const std::string &down = c.english ? en::POWER_DOWN : screens::POWER_DOWN;
        EXPECT_EQ(r.out, up + menu + down);
    }
}
