// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-sim as a program: the bench's settings, the chip's file across
// runs, the trace file and the VCD, with the whole program on top.
#include "../../platform/platform.h"

#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <tuple>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

class Program : public Scratch {
protected:
    std::string out, err;

    // Runs chipburn-sim in the test's folder with only these settings (and
    // the virtual clock unless given), typing `keys`; returns the status.
    int run(const std::string &settings, const std::string &keys, const std::string &args = "1")
    {
        write(path("keys"), bytes(keys.begin(), keys.end()));
        std::string env = settings;
        if (env.find("CHIPBURN_SIM_CLOCK=") == std::string::npos)
            env += " CHIPBURN_SIM_CLOCK=virtual";
        std::string cmd = "cd " + std::string(dir) + " && env -i PATH=/usr/bin:/bin " + env + " " +
                          CHIPBURN_SIM + " " + args + " <keys >out 2>err";
        int st = system(cmd.c_str());
        out = text(path("out"));
        err = text(path("err"));
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    static bool has(const std::string &s, const std::string &part) { return s.find(part) != std::string::npos; }
};

// "<tick> W C 0D", "<tick> R D 1E" or "<tick> ! text"; the tick decimal
// without leading zeros, the value two upper-case hex digits.
bool trace_form(const std::string &l)
{
    size_t sp = l.find(' ');
    if (sp == 0 || sp == std::string::npos || (l[0] == '0' && sp > 1))
        return false;
    for (size_t i = 0; i < sp; i++)
        if (!isdigit((unsigned char)l[i]))
            return false;
    std::string rest = l.substr(sp + 1);
    if (rest.size() > 2 && rest[0] == '!' && rest[1] == ' ')
        return true;
    auto hex = [](char c) { return isdigit((unsigned char)c) || (c >= 'A' && c <= 'F'); };
    return rest.size() == 6 && (rest[0] == 'W' || rest[0] == 'R') && rest[1] == ' ' &&
           (rest[2] == 'C' || rest[2] == 'D') && rest[3] == ' ' && hex(rest[4]) && hex(rest[5]);
}

bytes image()
{
    bytes b(2048);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)(i * 13 + 5);
    return b;
}

TEST_F(Program, TheChipFileSurvivesARun)
{
    write(path("img.bin"), image());
    ASSERT_EQ(run("", "\nl\nimg.bin\n\np\n\nm\ns\n\nx\n\n"), 0) << err;
    bytes want = image();
    want.push_back(0x01); // lock bit 1
    EXPECT_EQ(read(path("at89c2051.sim")), want);

    ASSERT_EQ(run("", "\nl\nimg.bin\n\nv\n\nx\n\n"), 0) << err;
    EXPECT_TRUE(has(out, "Verifica OK!"));

    ASSERT_EQ(run("", "\nc\n\nb\n\nx\n\n"), 0) << err;
    EXPECT_TRUE(has(out, "Il dispositivo e' pulito!"));
    bytes erased(2048, 0xFF);
    erased.push_back(0x00); // lock bits cleared too
    EXPECT_EQ(read(path("at89c2051.sim")), erased);

    // Nothing but the chip's file, the image and the run's own files.
    std::string ls = "cd " + std::string(dir) + " && ls > ls.txt";
    ASSERT_EQ(system(ls.c_str()), 0);
    EXPECT_EQ(text(path("ls.txt")), "at89c2051.sim\nerr\nimg.bin\nkeys\nls.txt\nout\n");
}

// No file is an erased chip, and a run that does not change it writes
// none, nor leaves anything else in the folder.
TEST_F(Program, NoChipFileIsAnErasedChip)
{
    ASSERT_EQ(run("CHIPBURN_SIM_CHIP=other.sim", "\nb\n\nx\n\n"), 0) << err;
    EXPECT_TRUE(has(out, "Il dispositivo e' pulito!"));
    std::string ls = "cd " + std::string(dir) + " && ls -A > ls.txt";
    ASSERT_EQ(system(ls.c_str()), 0);
    EXPECT_EQ(text(path("ls.txt")), "err\nkeys\nls.txt\nout\n");
}

TEST_F(Program, AChipFileOfTheWrongSizeIsRefusedAndKept)
{
    for (size_t size : { 0, 2048, 2050 }) {
        bytes b(size, 0x5A);
        write(path("at89c2051.sim"), b);
        EXPECT_EQ(run("", "\nc\n\nx\n\n"), 2) << size;
        EXPECT_EQ(out, "") << size;
        EXPECT_TRUE(has(err, "at89c2051.sim")) << err;
        EXPECT_EQ(read(path("at89c2051.sim")), b) << size;
    }
}

// The part in the socket: its chip file holds its size (the default name
// follows the part), a chip file of another part's size is refused with
// the setting that takes it, and the chip answers J with its signature.
TEST_F(Program, ThePartSettingChoosesTheChip)
{
    struct Case {
        const char *part, *file;
        size_t size;
        const char *sig2;
    } cases[] = {
        { "at89c1051", "at89c1051.sim", 1024, "signature byte 2:  11\n" },
        { "AT89C2051", "at89c2051.sim", 2048, "signature byte 2:  21\n" },
        { "89c4051", "at89c4051.sim", 4096, "signature byte 2:  41\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.part);
        std::string setting = std::string("CHIPBURN_SIM_PART=") + c.part;
        ASSERT_EQ(run(setting, "\nj\n\nm\ns\n\nx\n\n"), 0) << err;
        EXPECT_TRUE(has(out, "signature byte 1:  1E\n" + std::string(c.sig2))) << out;
        bytes want(c.size, 0xFF);
        want.push_back(0x01); // lock bit 1
        EXPECT_EQ(read(path(c.file)), want);
    }
    // Each file is refused by the other parts, and kept.
    for (const Case &c : cases)
        for (const Case &other : cases) {
            if (&c == &other)
                continue;
            std::string name = std::string(c.part) + " in " + other.file;
            bytes before = read(path(other.file));
            EXPECT_EQ(run(std::string("CHIPBURN_SIM_PART=") + c.part + " CHIPBURN_SIM_CHIP=" + other.file,
                          "\nc\n\nx\n\n"),
                      2)
                << name;
            EXPECT_EQ(out, "") << name;
            std::string upper = other.file;
            for (char &ch : upper)
                ch = (char)toupper((unsigned char)ch);
            upper = upper.substr(0, upper.size() - 4);
            EXPECT_TRUE(has(err, std::string(other.file) + " has " + std::to_string(other.size + 1) +
                                     " bytes, the chip file of an " + upper +
                                     " (CHIPBURN_SIM_PART=" + upper + ")"))
                << name << ": " << err;
            EXPECT_EQ(read(path(other.file)), before) << name;
        }
}

// An image of n bytes whose halves differ, so that a counter that wrapped
// early, or a loop of the wrong length, shows.
bytes halves(size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)(i < n / 2 ? i * 13 + 5 : ~(i * 7));
    return b;
}

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

// Each part chosen with -p (or without it, the 2051) and in the socket: a
// session of every command, raw, Intel HEX and S-record files of the
// part's size, its title, its dump pages, its range in the error texts,
// its J; the chip file and the saved files hold the whole image, and the
// checker finds nothing.
TEST_F(Program, ASessionOfEveryCommandForEachPart)
{
    struct Case {
        const char *args, *part, *title, *range;
        size_t size;
        const char *sig2, *last_line;
    } cases[] = {
        { "-p at89c1051 1", "at89c1051", "89C1051", "0x0400 fuori dalla memoria (0x0000-0x03FF)", 1024,
          "1E\nsignature byte 2:  11\n", "03F0" },
        { "1", "at89c2051", "89C2051", "0x0800 fuori dalla memoria (0x0000-0x07FF)", 2048,
          "1E\nsignature byte 2:  21\n", "07F0" },
        { "1 --part 89C4051", "at89c4051", "89C4051", "0x1000 fuori dalla memoria (0x0000-0x0FFF)", 4096,
          "1E\nsignature byte 2:  41\n", "0FF0" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        std::string cmd = "cd " + std::string(dir) + " && rm -f *.sim trace.txt out.* img.* bad.*";
        ASSERT_EQ(system(cmd.c_str()), 0);
        bytes img = halves(c.size);
        write(path("img.bin"), img);
        cmd = "cd " + std::string(dir) + " && objcopy -I binary -O ihex img.bin img.hex && " +
              "objcopy -I binary -O srec img.bin img.s19";
        ASSERT_EQ(system(cmd.c_str()), 0);
        char rec[48];
        snprintf(rec, sizeof rec, ":01%04X00", (unsigned)c.size);
        unsigned sum = 1 + (c.size >> 8) + (c.size & 0xFF);
        snprintf(rec + 9, sizeof rec - 9, "00%02X\n:00000001FF\n", (0x100 - sum) & 0xFF);
        write(path("bad.hex"), bytes(rec, rec + strlen(rec)));
        // A header, then one byte at the part's size.
        snprintf(rec, sizeof rec, "S0030000FC\nS104%04X00", (unsigned)c.size);
        sum = 4 + (c.size >> 8) + (c.size & 0xFF);
        size_t at = strlen(rec);
        snprintf(rec + at, sizeof rec - at, "%02X\nS9030000FC\n", (0xFF - sum) & 0xFF);
        write(path("bad.s19"), bytes(rec, rec + strlen(rec)));
        size_t pages = c.size / 16 / 21 + 1; // D's key waits
        std::string keys = "\nc\n\nl\nimg.bin\n\np\n\nv\n\nz\n\nr\n\ns\nout.bin\n\nz\n\nl\nimg.hex\n\nv\n\n"
                           "s\nout.hex\n\nl\nbad.hex\n\nz\n\nl\nimg.s19\n\nv\n\ns\nout.s19\n\n"
                           "l\nbad.s19\n\nd\n" +
                           std::string(pages, 'k') + "b\n\nj\n\nm\ns\n\nn\ns\n\nx\n\n";
        ASSERT_EQ(run(std::string("CHIPBURN_SIM_TRACE=trace.txt CHIPBURN_SIM_PART=") + c.part, keys, c.args), 0)
            << err;
        EXPECT_EQ(err, "");
        EXPECT_TRUE(has(out, std::string("MENU DI SELEZIONE - PROGRAMMATORE ") + c.title + "\n")) << out;
        EXPECT_EQ(count(out, "MENU DI SELEZIONE"), 23u);
        EXPECT_TRUE(has(out, "Chip cancellato!"));
        EXPECT_EQ(count(out, "File Caricato in memoria!"), 3u);
        EXPECT_TRUE(has(out, "Ho programmato il Chip!"));
        EXPECT_EQ(count(out, "Verifica OK!"), 3u);
        EXPECT_TRUE(has(out, "Contenuto del Chip trasferito in memoria!"));
        EXPECT_EQ(count(out, "File salvato!"), 3u);
        EXPECT_TRUE(has(out, std::string("Riga 1: indirizzo ") + c.range + ".\n")) << out;
        EXPECT_TRUE(has(out, std::string("Riga 2: indirizzo ") + c.range + ".\n")) << out;
        EXPECT_EQ(count(out, "Premi un tasto per continuare\n"), pages);
        char next[8];
        snprintf(next, sizeof next, "\n%04X ", (unsigned)c.size);
        EXPECT_TRUE(has(out, "\n" + std::string(c.last_line) + " ")) << "the dump's last line";
        EXPECT_FALSE(has(out, next)) << "a dump line past the part's end";
        EXPECT_TRUE(has(out, "Il dispositivo NON e' pulito"));
        EXPECT_TRUE(has(out, std::string("signature byte 1:  ") + c.sig2 + "signature byte 3:  FF\n"));
        EXPECT_FALSE(has(out, "Il Chip e' un")) << "the chosen part is in the socket";
        EXPECT_TRUE(has(out, "Ho programmato il lock bit 1!"));
        EXPECT_TRUE(has(out, "Ho programmato il lock bit 2!"));
        EXPECT_EQ(read(path("out.bin")), img);
        EXPECT_EQ(read(path("out.hex")), read(path("img.hex")));
        // objcopy's S-records, under chipburn's S0 record ("chipburn").
        std::string s19 = text(path("img.s19"));
        s19.replace(0, s19.find('\n') + 1, "S00B0000636869706275726E99\r\n");
        EXPECT_EQ(text(path("out.s19")), s19);
        bytes chip = img;
        chip.push_back(0x03);
        EXPECT_EQ(read(path(std::string(c.part) + ".sim")), chip);
        EXPECT_FALSE(has(text(path("trace.txt")), " ! ")) << "a finding of the checker";
    }
}

// The wrong part chosen for the chip in the socket, as the operator meets
// it: J says which chip it is and how to choose it. A 4051 chosen for a
// 2051: P runs past the chip's end (the checker's finding) and V lists
// differences. A 2051 chosen for a 4051: P and V see the lower half only,
// so V passes and the upper half stays blank.
TEST_F(Program, TheWrongPartChosenForTheChipInTheSocket)
{
    bytes img = halves(4096);
    write(path("img.bin"), img);
    ASSERT_EQ(run("CHIPBURN_SIM_TRACE=trace.txt CHIPBURN_SIM_PART=at89c2051",
                  "\nj\n\nl\nimg.bin\n\np\n\nv\n" + std::string(40, 'k') + "\nx\n\n", "-p at89c4051 1"),
              0)
        << err;
    EXPECT_TRUE(has(out, "signature byte 2:  21\nsignature byte 3:  FF\n"
                         "Il Chip e' un AT89C2051, non un AT89C4051: scegli -p at89c2051.\n"))
        << out;
    EXPECT_TRUE(has(out, "Ho programmato il Chip!"));
    EXPECT_FALSE(has(out, "Verifica OK!"));
    EXPECT_TRUE(has(out, "?0800=")) << "the upper half, read from the wrapped counter";
    EXPECT_TRUE(has(text(path("trace.txt")), "! XTAL1 pulse 2049 since the counter's reset: past the "
                                             "AT89C2051's last address 7FF\n"));
    EXPECT_EQ(read(path("at89c2051.sim")).size(), 2049u);

    ASSERT_EQ(run("CHIPBURN_SIM_PART=at89c4051", "\nj\n\nl\nimg.bin\n\np\n\nv\n\nx\n\n", "1"), 0) << err;
    EXPECT_TRUE(has(out, "signature byte 2:  41\nsignature byte 3:  FF\n"
                         "Il Chip e' un AT89C4051, non un AT89C2051: scegli -p at89c4051.\n"))
        << out;
    EXPECT_TRUE(has(out, "Verifica OK!"));
    bytes chip = read(path("at89c4051.sim"));
    ASSERT_EQ(chip.size(), 4097u);
    EXPECT_EQ(bytes(chip.begin(), chip.begin() + 2048), bytes(img.begin(), img.begin() + 2048));
    EXPECT_EQ(bytes(chip.begin() + 2048, chip.end() - 1), bytes(2048, 0xFF));
}

// An unknown part: one line naming the known ones on stderr, status 64,
// before any text, bench or port (no chip file, no trace).
TEST_F(Program, AnUnknownPartStopsBeforeAnything)
{
    for (const char *args : { "-p at89c8051 1", "1 --part 4052", "--part=89c4051x" }) {
        EXPECT_EQ(run("CHIPBURN_SIM_TRACE=trace.txt", "\nx\n\n", args), 64) << args;
        EXPECT_EQ(out, "") << args;
        EXPECT_TRUE(has(err, "(noti: AT89C1051, AT89C2051, AT89C4051)\n")) << args << ": " << err;
        EXPECT_EQ(access(path("trace.txt").c_str(), F_OK), -1) << args;
        EXPECT_EQ(access(path("at89c2051.sim").c_str(), F_OK), -1) << args;
    }
}

TEST_F(Program, BadSettingsStopBeforeTheFirstText)
{
    mkdir(path("folder").c_str(), 0755);
    const char *const cases[][2] = {
        { "CHIPBURN_SIM_FAULT=broken", "CHIPBURN_SIM_FAULT" },
        { "CHIPBURN_SIM_FAULT=stuck=12:zz", "CHIPBURN_SIM_FAULT" },
        { "CHIPBURN_SIM_FAULT=stuck=800:00", "CHIPBURN_SIM_FAULT" },
        { "CHIPBURN_SIM_CLOCK=fast", "CHIPBURN_SIM_CLOCK" },
        { "CHIPBURN_SIM_STRETCH=0:10", "CHIPBURN_SIM_STRETCH" },
        { "CHIPBURN_SIM_STRETCH=5", "CHIPBURN_SIM_STRETCH" },
        { "CHIPBURN_SIM_STRETCH=5:0", "CHIPBURN_SIM_STRETCH" },
        { "CHIPBURN_SIM_STRETCH=5:10,", "CHIPBURN_SIM_STRETCH" },
        { "CHIPBURN_SIM_STRETCH=5:x", "CHIPBURN_SIM_STRETCH" },
        { "CHIPBURN_SIM_PORTS=3", "CHIPBURN_SIM_PORTS" },
        { "CHIPBURN_SIM_PART=at89c8051", "CHIPBURN_SIM_PART: unknown part 'at89c8051' (AT89C1051, "
                                         "AT89C2051, AT89C4051)" },
        { "CHIPBURN_SIM_PART=at89c1051 CHIPBURN_SIM_FAULT=stuck=400:00", "hex 0-3FF" },
        { "CHIPBURN_SIM_TRACE=/nonexistent/trace", "/nonexistent/trace" },
        { "CHIPBURN_SIM_VCD=/nonexistent/lines.vcd", "/nonexistent/lines.vcd" },
        { "CHIPBURN_SIM_CHIP=folder", "folder" },
        { "CHIPBURN_SIM_CHIP=/proc/chip.sim", "/proc/chip.sim" },
    };
    for (auto &c : cases) {
        EXPECT_EQ(run(c[0], "\nx\n\n"), 2) << c[0];
        EXPECT_EQ(out, "") << c[0];
        EXPECT_TRUE(has(err, c[1])) << c[0] << ": " << err;
    }
}

TEST_F(Program, PortsSetting)
{
    EXPECT_EQ(run("CHIPBURN_SIM_PORTS=1", "\nx\n\n", "2"), 255);
    EXPECT_TRUE(has(out, "La Porta specificata non e' implementata."));
    EXPECT_EQ(run("CHIPBURN_SIM_PORTS=2", "\nx\n\n", "2"), 0) << err;
}

// Every command the program has, with a trace: the trace's form, and no
// finding of the checker in any of the program's own sequences.
TEST_F(Program, TheProgramsOwnSequencesBreakNoRule)
{
    write(path("img.bin"), image());
    ASSERT_EQ(run("CHIPBURN_SIM_TRACE=trace.txt",
                  "\nl\nimg.bin\n\np\n\nv\n\nr\n\nb\n\nj\n\nc\n\nb\n\nm\ns\n\nn\ns\n\nx\n\n"),
              0)
        << err;
    EXPECT_EQ(err, "");
    std::istringstream trace(text(path("trace.txt")));
    std::string line, findings;
    unsigned long long last = 0;
    size_t writes = 0, reads = 0;
    while (std::getline(trace, line)) {
        ASSERT_TRUE(trace_form(line)) << line;
        unsigned long long tick = std::stoull(line);
        EXPECT_GE(tick, last) << line;
        last = tick;
        std::string what = line.substr(line.find(' ') + 1);
        if (what[0] == '!')
            findings += line + "\n";
        writes += what[0] == 'W';
        reads += what[0] == 'R';
    }
    EXPECT_EQ(findings, "");
    // P, V, R and B: 2048 bytes each; the reads: 2048 each for V, R, B, B
    // and 3 for J.
    EXPECT_EQ(reads, 4u * 2048 + 3);
    EXPECT_GT(writes, 2048u * 7);
    EXPECT_GT(last, 9u * TICK_HZ); // a 9 s programming run, in no time
    bytes locked(2048, 0xFF);
    locked.push_back(0x03); // erased, then both lock bits
    EXPECT_EQ(read(path("at89c2051.sim")), locked);
}

// P through a file: the done text and the Enter wait and not a byte more,
// unless pulses ran long (stretched by the bench), and then one line more
// with their count.
TEST_F(Program, LongPulsesLineAfterP)
{
    const std::string DONE = "Seleziona una lettera: Attendere... Sto programmando il Chip!\n"
                             "Ho programmato il Chip!\n\nPremi Enter per continuare...\n";
    const std::string WARNED = "Seleziona una lettera: Attendere... Sto programmando il Chip!\n"
                               "Ho programmato il Chip!\n"
                               "Attenzione: 2 impulsi di programmazione oltre 110 us, verifica il "
                               "Chip (V).\n\nPremi Enter per continuare...\n";
    const std::string ONE = "Seleziona una lettera: Attendere... Sto programmando il Chip!\n"
                            "Ho programmato il Chip!\n"
                            "Attenzione: 1 impulso di programmazione oltre 110 us, verifica il "
                            "Chip (V).\n\nPremi Enter per continuare...\n";
    struct Case {
        const char *settings;
        const std::string &want;
    } cases[] = {
        { "", DONE },
        { "CHIPBURN_SIM_STRETCH=1:12,1024:1193,2000:11", WARNED },
        { "CHIPBURN_SIM_STRETCH=7:12", ONE },
    };
    for (const Case &c : cases) {
        ASSERT_EQ(run(c.settings, "\np\n\nx\n\n"), 0) << err;
        EXPECT_TRUE(has(out, c.want)) << c.settings << ":\n" << out;
        EXPECT_EQ(out.find_first_of("\r\033"), std::string::npos) << c.settings;
    }
}

// The waveform of a signature read, loaded by sigrok.
TEST_F(Program, TheVcdLoadsInSigrok)
{
    ASSERT_EQ(run("CHIPBURN_SIM_VCD=lines.vcd", "\nj\n\nx\n\n"), 0) << err;
    std::string header = text(path("lines.vcd")).substr(0, 200);
    EXPECT_TRUE(has(header, "$timescale 1 ns $end")) << header;
    std::string cmd = "cd " + std::string(dir) +
                      " && sigrok-cli -I vcd:downsample=1000 -i lines.vcd -O csv >lines.csv 2>sigrok.err";
    ASSERT_EQ(system(cmd.c_str()), 0) << text(path("sigrok.err"));
    std::istringstream csv(text(path("lines.csv")));
    std::string line, channels;
    std::vector<std::string> rows;
    while (std::getline(csv, line)) {
        if (line.rfind("; Channels", 0) == 0)
            channels = line;
        else if (!line.empty() && (line[0] == '0' || line[0] == '1'))
            rows.push_back(line);
    }
    EXPECT_TRUE(has(channels, "(33/33): XTAL1, PROG, LATCH_CLK, SELECT_IN, DIR_IN, RST_ON, RST_12V, "
                              "P3_3, P3_4, P3_5, P3_7, P1_0,"))
        << channels;
    ASSERT_GT(rows.size(), 50000u); // about 58 ms at 1 us a sample
    // Channels 0 XTAL1, 1 PROG, 5 RST_ON, 20 CHIP_DRIVES, at character 2 * n.
    int xtal1_pulses = 0, prog_low = 0, chip_drives = 0, rst_on = 0;
    for (size_t i = 1; i < rows.size(); i++) {
        xtal1_pulses += rows[i][0] == '1' && rows[i - 1][0] == '0';
        prog_low += rows[i][2] == '0';
        rst_on += rows[i][10] == '1';
        chip_drives += rows[i][40] == '1';
    }
    EXPECT_EQ(xtal1_pulses, 2); // the signature's two address steps
    EXPECT_EQ(prog_low, 0);
    EXPECT_GT(rst_on, 0);
    EXPECT_GT(chip_drives, 0);
}

// The address counter's wires are as many as the part's addresses need.
TEST_F(Program, TheVcdHasThePartsAddressWires)
{
    for (auto [part, wires, last] : std::vector<std::tuple<const char *, size_t, std::string>>{
             { "at89c1051", 32, "A9" }, { "at89c2051", 33, "A10" }, { "at89c4051", 34, "A11" } }) {
        ASSERT_EQ(run(std::string("CHIPBURN_SIM_VCD=lines.vcd CHIPBURN_SIM_PART=") + part, "\nx\n\n"), 0)
            << err;
        std::istringstream vcd(text(path("lines.vcd")));
        std::string line, name;
        size_t n = 0;
        while (std::getline(vcd, line))
            if (line.rfind("$var wire 1 ", 0) == 0) {
                n++;
                name = line.substr(14, line.size() - 14 - 5); // "$var wire 1 X NAME $end"
            }
        EXPECT_EQ(n, wires) << part;
        EXPECT_EQ(name, last) << part;
    }
}

// The VCD goes on for 1 ms after its last change, so that sigrok (and any
// viewer) shows the final levels: the last sample holds them.
TEST_F(Program, TheVcdShowsTheFinalLevels)
{
    ASSERT_EQ(run("CHIPBURN_SIM_VCD=lines.vcd", "\nj\n\nx\n\n"), 0) << err;
    std::istringstream vcd(text(path("lines.vcd")));
    std::string line, ids, last_line;
    std::string level(128, '?'); // by identifier character
    unsigned long long now = 0, last_change = 0;
    bool in_dump = false;
    while (std::getline(vcd, line)) {
        if (line.empty())
            continue;
        last_line = line;
        if (line.rfind("$var wire 1 ", 0) == 0)
            ids += line[12];
        else if (line[0] == '#')
            now = std::stoull(line.substr(1));
        else if (line == "$dumpvars")
            in_dump = true;
        else if (line == "$end" && in_dump)
            in_dump = false;
        else if (line.size() == 2 && strchr("01z", line[0])) {
            level[(unsigned char)line[1]] = line[0];
            last_change = now;
        }
    }
    ASSERT_EQ(ids.size(), 33u);
    ASSERT_EQ(last_line[0], '#') << "the dump ends with a timestamp";
    EXPECT_GE(now, last_change + 1000000);
    EXPECT_GT(last_change, 0u);

    std::string cmd = "cd " + std::string(dir) +
                      " && sigrok-cli -I vcd:downsample=1000 -i lines.vcd -O csv >lines.csv 2>sigrok.err";
    ASSERT_EQ(system(cmd.c_str()), 0) << text(path("sigrok.err"));
    std::istringstream csv(text(path("lines.csv")));
    std::string row;
    while (std::getline(csv, line))
        if (!line.empty() && (line[0] == '0' || line[0] == '1'))
            row = line;
    ASSERT_EQ(row.size(), 2 * ids.size() - 1) << row;
    int compared = 0;
    for (size_t i = 0; i < ids.size(); i++) {
        char want = level[(unsigned char)ids[i]];
        if (want == 'z')
            continue; // sigrok has no z
        EXPECT_EQ(row[2 * i], want) << "channel " << i;
        compared++;
    }
    EXPECT_GT(compared, 20);
}

} // namespace
