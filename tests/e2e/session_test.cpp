// SPDX-License-Identifier: GPL-2.0-or-later
// Operator sessions at a terminal, on the bench with the virtual clock.
#include "operator.h"
#include "../support/screens.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex_line(int addr, const std::vector<unsigned char> &img)
{
    char buf[8];
    snprintf(buf, sizeof buf, "%.4X", addr);
    std::string s = buf;
    for (int i = 0; i < 16; i++) {
        snprintf(buf, sizeof buf, " %.2X", img[addr + i]);
        s += buf;
    }
    return s + "\n";
}

} // namespace

// The whole frame of a run: blue and cleared at start, power-up, menu, a
// whole arrow key taken by the first key wait, X, a black cleared screen
// at the end, the terminal as it was.
TEST(Session, PowerUpMenuAndPowerDown)
{
    Scratch dir;
    Terminal t(dir);
    const struct termios &before = t.initial();
    power_up(t, "\033[A"); // an arrow key: three bytes, one key
    ASSERT_GE(t.controls().size(), 2u);
    EXPECT_EQ(t.controls()[0], "blue");
    EXPECT_EQ(t.controls()[1], "clear");
    // Nothing of the arrow key is left for the menu: z runs at once.
    std::string out = command(t, "z");
    EXPECT_EQ(out, "z\n\nMemoria caricata con FF!\n" + ENTER);
    enter(t);
    leave(t);
    ASSERT_GE(t.controls().size(), 2u);
    EXPECT_EQ(t.controls()[t.controls().size() - 2], "normal");
    EXPECT_EQ(t.controls().back(), "clear");
    EXPECT_EQ(t.screen(), "");
    struct termios after = t.settings();
    EXPECT_TRUE(same_settings(before, after)) << describe(before) << "\n" << describe(after);
}

// Answers that name no command redraw the menu without a word; capitals
// choose the same command; the rest of a line is ignored.
TEST(Session, MenuAnswers)
{
    Scratch dir;
    Terminal t(dir);
    power_up(t);
    for (std::string line : {"", " z", "a", "7", "?", "\xC3\xA8", "\x7F"}) {
        t.type(line + "\n");
        t.expect(PROMPT);
        EXPECT_EQ(t.screen(), MENU) << "answer \"" << line << "\"";
    }
    EXPECT_EQ(command(t, "Zebra"), "Zebra\n\nMemoria caricata con FF!\n" + ENTER);
    enter(t);
    leave(t);
}

// L and S: a file loads and saves back byte for byte; a short file loads
// at the bottom of the buffer; the failures say so and leave files alone.
TEST(Session, LoadAndSave)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(1);
    dir.put("image.bin", img);
    dir.put("short.bin", {0x01, 0x02, 0x03});
    dir.put("keep.bin", {0xAA});
    Terminal t(dir);
    power_up(t);

    command(t, "z");
    enter(t);
    t.type("l\n");
    t.expect("Nome del file: ");
    EXPECT_EQ(command(t, "short.bin"), "short.bin\nFile Caricato in memoria!\n" + ENTER);
    enter(t);
    t.type("s\n");
    t.expect("Nome del File: ");
    EXPECT_EQ(command(t, "out1.bin"), "out1.bin\nFile salvato!\n" + ENTER);
    enter(t);
    std::vector<unsigned char> want(2048, 0xFF);
    want[0] = 1, want[1] = 2, want[2] = 3;
    EXPECT_EQ(dir.get("out1.bin"), want);

    t.type("L\n");
    t.expect("Nome del file: ");
    EXPECT_EQ(command(t, "image.bin"), "image.bin\nFile Caricato in memoria!\n" + ENTER);
    enter(t);
    t.type("S\n");
    t.expect("Nome del File: ");
    command(t, "out2.bin");
    enter(t);
    EXPECT_EQ(dir.get("out2.bin"), img);

    struct Fail {
        const char *cmd, *name, *text;
    } fails[] = {
        {"l", "missing.bin", "Errore nell'apertura o lettura del file.\n"},
        {"l", "", "Errore nell'apertura o lettura del file.\n"},
        {"l", ".", "Errore nell'apertura o lettura del file.\n"},
        {"s", "", "Errore nell'apertura o lettura del file.\n"},
        {"s", "nofolder/x.bin", "Errore nell'apertura o lettura del file.\n"},
        {"s", "twenty-characters.b", "File salvato!\n"}, // 19: used whole
        {"s", "keep.bin-is-20-chars", "File salvato!\n"}, // Linux takes long names whole
    };
    for (const Fail &f : fails) {
        t.type(std::string(f.cmd) + "\n");
        t.expect(f.cmd[0] == 'l' ? "Nome del file: " : "Nome del File: ");
        EXPECT_EQ(command(t, f.name), std::string(f.name) + "\n" + f.text + ENTER) << f.name;
        enter(t);
    }
    EXPECT_EQ(dir.get("twenty-characters.b"), img);
    EXPECT_EQ(dir.get("keep.bin"), std::vector<unsigned char>{0xAA});
    EXPECT_EQ(dir.get("keep.bin-is-20-chars"), img);
    leave(t);
}

// D: 128 lines of 16 bytes, a key prompt and a clear after every 21 lines
// and at the end, then the menu at once. Keys of several bytes count once.
TEST(Session, DumpPaging)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(2);
    dir.put("image.bin", img);
    Terminal t(dir);
    power_up(t);
    t.type("l\n");
    t.expect("Nome del file: ");
    command(t, "image.bin");
    enter(t);

    t.type("d\n");
    t.expect("d\n");
    int c0 = t.clears();
    // Seven key waits; the keys are of one to five bytes each.
    const char *keys[] = {" ", "\033[B", "\033OP", "\033[15~", "q", "\xC3\xA8", "x"};
    int line = 0;
    for (int page = 0; page < 7; page++) {
        std::string out = t.expect(KEY);
        std::string want = page == 0 ? "" : "\n";
        for (int i = 0; i < 21 && line < 128; i++, line++)
            want += hex_line(line * 16, img);
        EXPECT_EQ(out, want + KEY) << "page " << page;
        EXPECT_EQ(t.clears(), c0 + page);
        t.key(keys[page]);
    }
    EXPECT_EQ(line, 128);
    // The last key, x, is no command: the dump clears, the menu follows.
    t.expect(PROMPT);
    EXPECT_EQ(t.clears(), c0 + 8);
    EXPECT_EQ(t.screen(), MENU);
    leave(t);
}

// M and N refused leave the menu at once without a word, and the chip
// as it was.
TEST(Session, LockRefused)
{
    Scratch dir;
    std::vector<unsigned char> chip = chip_file(pattern(11));
    dir.put("at89c2051.sim", chip);
    Terminal t(dir);
    power_up(t);
    for (std::string cmd : {"m", "N"}) {
        for (std::string answer : {"n", "", "x", " s"}) {
            t.type(cmd + "\n");
            t.expect("\nPremi S o N per continuare!\n");
            char bit = cmd == "m" ? '1' : '2';
            EXPECT_EQ(t.screen(), std::string("\nPROGRAMMAZIONE DEL LOCK BIT ") + bit + "\n\n"
                                  "\nSei sicuro di voler programmare il lock bit " + bit + "?\n\n"
                                  "\nPremi S o N per continuare!\n");
            t.type(answer + "\n");
            t.expect(PROMPT);
            EXPECT_EQ(t.screen(), MENU) << cmd << " answered \"" << answer << "\"";
        }
    }
    leave(t);
    EXPECT_EQ(dir.get("at89c2051.sim"), chip);
}

namespace {

void load(Terminal &t, const std::string &name)
{
    t.type("l\n");
    t.expect("Nome del file: ");
    EXPECT_EQ(command(t, name), name + "\nFile Caricato in memoria!\n" + ENTER);
    enter(t);
}

void save(Terminal &t, const std::string &name)
{
    t.type("s\n");
    t.expect("Nome del File: ");
    EXPECT_EQ(command(t, name), name + "\nFile salvato!\n" + ENTER);
    enter(t);
}

const char CHIP[] = "at89c2051.sim";
const std::string P_TEXT = "Attendere... Sto programmando il Chip!\n";
const std::string P_DONE = "Ho programmato il Chip!";

} // namespace

// L, P, V, S on an erased chip: the chip holds the file, and so does the
// saved copy.
TEST(ChipSession, ProgramVerifySave)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(4);
    dir.put("image.bin", img);
    Terminal t(dir);
    power_up(t);
    load(t, "image.bin");
    EXPECT_EQ(command(t, "p"), "p\nAttendere... Sto programmando il Chip!\nHo programmato il Chip!\n" + ENTER);
    enter(t);
    EXPECT_EQ(command(t, "v"), "v\nVerifica OK!\n" + ENTER);
    enter(t);
    save(t, "copy.bin");
    leave(t);
    EXPECT_EQ(dir.get(CHIP), chip_file(img));
    EXPECT_EQ(dir.get("copy.bin"), img);
}

// P at a terminal: under its message, a line with the bytes done, a bar,
// the percentage and the seconds gone and left, rewritten in place every
// 32 bytes, then erased, so that the done text takes its place and the
// screen is the one without it.
TEST(ChipSession, ProgressLine)
{
    Scratch dir;
    dir.put("image.bin", pattern(9));
    Terminal t(dir);
    power_up(t);
    load(t, "image.bin");
    size_t from = t.raw().size();
    EXPECT_EQ(command(t, "p"), "p\nAttendere... Sto programmando il Chip!\nHo programmato il Chip!\n" + ENTER);
    std::vector<std::string> lines = progress_lines(t.raw().substr(from), P_TEXT, P_DONE);
    ASSERT_EQ(lines.size(), 65u);
    EXPECT_EQ(lines[0], "   0/2048 [....................]   0%   0,0 s, mancano   8,8 s");
    EXPECT_EQ(lines[32], "1024/2048 [##########..........]  50%   4,4 s, mancano   4,4 s");
    for (int k = 0; k < 64; k++) {
        char done[8];
        snprintf(done, sizeof done, "%4d/", 32 * k);
        EXPECT_EQ(lines[k].substr(0, 5), done);
    }
    EXPECT_EQ(lines[64], "");
    enter(t);
    leave(t);
}

// The progress line counts the chosen part's bytes: the siblings' P at a
// terminal, with -p and that chip in the socket.
TEST(ChipSession, ProgressLineOfEachPart)
{
    const struct {
        std::string part, title;
        int size;
    } parts[] = { { "at89c1051", "89C1051", 1024 }, { "at89c4051", "89C4051", 4096 } };
    for (const auto &[part, title, size] : parts) {
        SCOPED_TRACE(part);
        Scratch dir;
        std::vector<unsigned char> img;
        for (int k = 0; k < size / 2048 + 1; k++) {
            std::vector<unsigned char> p = pattern(k + 4);
            img.insert(img.end(), p.begin(), p.end());
        }
        img.resize(size);
        dir.put("image.bin", img);
        Launch how;
        how.args = { "-p", part, "1" };
        how.env.push_back("CHIPBURN_SIM_PART=" + part);
        Terminal t(dir, how);
        const std::string menu = screens::menu(title);
        power_up(t, " ", menu);
        t.type("l\n");
        t.expect("Nome del file: ");
        EXPECT_EQ(command(t, "image.bin"), "image.bin\nFile Caricato in memoria!\n" + ENTER);
        enter(t, menu);
        size_t from = t.raw().size();
        EXPECT_EQ(command(t, "p"), "p\nAttendere... Sto programmando il Chip!\nHo programmato il Chip!\n" + ENTER);
        std::vector<std::string> lines = progress_lines(t.raw().substr(from), P_TEXT, P_DONE);
        ASSERT_EQ(lines.size(), size / 32 + 1u);
        char want[64];
        snprintf(want, sizeof want, "   0/%d [....................]   0%%", size);
        EXPECT_EQ(lines[0].substr(0, strlen(want)), want);
        snprintf(want, sizeof want, "%4d/%d [##########..........]  50%%", size / 2, size);
        EXPECT_EQ(lines[size / 64].substr(0, strlen(want)), want);
        EXPECT_EQ(lines.back(), "");
        enter(t, menu);
        EXPECT_EQ(command(t, "v"), "v\nVerifica OK!\n" + ENTER);
        enter(t, menu);
        leave(t);
        std::vector<unsigned char> chip = img;
        chip.push_back(0); // no lock bit
        EXPECT_EQ(dir.get(part + ".sim"), chip);
    }
}

// On the real clock the line moves while P runs: an update is on the
// terminal long before the done text (P takes its 9 s whatever the machine).
TEST(ChipSession, ProgressLineShowsWhileProgramming)
{
    Scratch dir;
    dir.put("image.bin", pattern(3));
    Launch real;
    real.env = { "CHIPBURN_SIM_CLOCK=real" };
    Terminal t(dir, real);
    power_up(t);
    load(t, "image.bin");
    size_t from = t.raw().size();
    t.type("p\n");
    bool seen = false;
    for (int i = 0; i < (int)(P_REAL_SECONDS * 10) && !seen; i++) {
        t.idle(0.1);
        std::string raw = t.raw().substr(from);
        if (raw.find("\r1024/2048 ") != std::string::npos) {
            EXPECT_EQ(raw.find("Ho programmato il Chip!"), std::string::npos)
                << "the half-way update came only with the done text";
            seen = true;
        }
    }
    EXPECT_TRUE(seen) << t.raw().substr(from);
    t.expect(ENTER, P_REAL_SECONDS);
    enter(t);
    leave(t);
}

// R then S: the file holds what the chip held; the chip is unchanged.
TEST(ChipSession, ReadThenSave)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(5);
    dir.put(CHIP, chip_file(img));
    Terminal t(dir);
    power_up(t);
    EXPECT_EQ(command(t, "r"), "r\n\nContenuto del Chip trasferito in memoria!\n" + ENTER);
    enter(t);
    save(t, "chip.bin");
    leave(t);
    EXPECT_EQ(dir.get("chip.bin"), img);
    EXPECT_EQ(dir.get(CHIP), chip_file(img));
}

// Z then B on an erased and on a programmed chip; V of the erased memory
// against each: OK, or the mismatch list and its key, then the menu at
// once without an Enter wait.
TEST(ChipSession, BlankCheckAndVerifyOfErasedMemory)
{
    std::vector<unsigned char> some(2048, 0xFF);
    for (int a : {0x000, 0x001, 0x0FF, 0x100, 0x3A5, 0x7FE, 0x7FF})
        some[a] = (unsigned char)(a & 0x7F);
    struct Case {
        const char *name;
        bool erased;
    } cases[] = {{"erased", true}, {"programmed", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        if (!c.erased)
            dir.put(CHIP, chip_file(some));
        Terminal t(dir);
        power_up(t);
        command(t, "z");
        enter(t);
        EXPECT_EQ(command(t, "b"), c.erased ? "b\n\nIl dispositivo e' pulito!\n" + ENTER
                                            : "b\n\nIl dispositivo NON e' pulito\n" + ENTER);
        enter(t);
        t.type("v\n");
        if (c.erased) {
            EXPECT_EQ(t.expect(ENTER), "v\nVerifica OK!\n" + ENTER);
            enter(t);
        } else {
            EXPECT_EQ(t.expect(KEY), "v\n?0000=00#FF ?0001=01#FF ?00FF=7F#FF ?0100=00#FF "
                                     "?03A5=25#FF ?07FE=7E#FF \n?07FF=7F#FF " + KEY);
            t.key("k");
            t.expect(PROMPT);
            EXPECT_EQ(t.screen(), MENU);
        }
        leave(t);
        // Nothing wrote to the chip: an erased one never needed its file.
        if (c.erased)
            EXPECT_FALSE(dir.exists(CHIP));
        else
            EXPECT_EQ(dir.get(CHIP), chip_file(some));
    }
}

// J clears the screen and shows the AT89C2051's signature.
TEST(ChipSession, Signature)
{
    Scratch dir;
    Terminal t(dir);
    power_up(t);
    t.type("j\n");
    t.expect(ENTER);
    EXPECT_EQ(t.screen(), "\nLettura dei byte di signature\n\n"
                          "signature byte 1:  1E\nsignature byte 2:  21\nsignature byte 3:  FF\n" +
                              ENTER);
    enter(t);
    leave(t);
}

// M and N confirmed with S or s: the lock bits are in the chip file, the
// code is untouched.
TEST(ChipSession, LocksConfirmed)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(6);
    dir.put(CHIP, chip_file(img));
    Terminal t(dir);
    power_up(t);
    t.type("m\n");
    t.expect("continuare!\n");
    EXPECT_EQ(command(t, "S"), "S\n\nHo programmato il lock bit 1!\n" + ENTER);
    enter(t);
    leave(t);
    EXPECT_EQ(dir.get(CHIP), chip_file(img, 1));

    Terminal t2(dir);
    power_up(t2);
    t2.type("n\n");
    t2.expect("continuare!\n");
    EXPECT_EQ(command(t2, "si"), "si\n\nHo programmato il lock bit 2!\n" + ENTER);
    enter(t2);
    leave(t2);
    EXPECT_EQ(dir.get(CHIP), chip_file(img, 3));
}
