// SPDX-License-Identifier: GPL-2.0-or-later
// What CHIPBURN.COM did under DOSBox (run-dosbox.sh): its output, its exit
// statuses, the files it saved, and the machine state that PCSTATE.COM saw
// before and after each run.
#include "../../platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string path(const std::string &name)
{
    return std::string(DOS_WORK) + "/" + name;
}

std::string read_file(const std::string &name)
{
    std::ifstream in(path(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name << " is missing";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// DOS text: CR LF line ends.
std::string text(const std::string &name)
{
    std::string raw = read_file(name);
    std::string t;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        t += raw[i];
    }
    return t;
}

// The last line of a .ST file of run-dosbox.sh.
std::string status(const std::string &name)
{
    std::istringstream in(text(name));
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty())
            last = line;
    }
    return last;
}

// PCSTATE's line: KEY=VALUE fields.
std::map<std::string, std::string> state(const std::string &name)
{
    std::map<std::string, std::string> m;
    std::istringstream in(text(name));
    std::string field;
    while (in >> field) {
        size_t eq = field.find('=');
        if (eq != std::string::npos)
            m[field.substr(0, eq)] = field.substr(eq + 1);
    }
    return m;
}

// The vectors and the timer mode that a run must give back.
void expect_machine_as_before(const std::string &before, const std::string &after)
{
    auto b = state(before);
    auto a = state(after);
    for (const char *key : { "V08", "V1C", "V23", "V1B", "PIT" }) {
        ASSERT_TRUE(b.count(key)) << before << " lacks " << key;
        EXPECT_EQ(a[key], b[key]) << key << ": " << before << " against " << after;
    }
    EXPECT_EQ(a["PIT"], "3"); // square wave, as the BIOS keeps it
}

size_t count(const std::string &s, const std::string &what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        n++;
    return n;
}

// Each text appears after the one before it.
void expect_in_order(const std::string &out, const std::vector<std::string> &texts)
{
    size_t at = 0;
    for (const auto &t : texts) {
        size_t found = out.find(t, at);
        ASSERT_NE(found, std::string::npos) << "not found after offset " << at << ":\n" << t;
        at = found + t.size();
    }
}

const char POWER_UP[] =
    "\n\nPROCEDURA DI AVVIO!\n\n\n"
    "Spegni l'alimentazione\n\n"
    "Inserisci il CHIP\n\n"
    "Accendi l'alimentazione\n\n"
    "Premi un tasto per continuare!\n";

const char POWER_DOWN[] =
    "\n\nPROCEDURA DI CHIUSURA\n\n\n"
    "Spegni l'alimentazione\n\n"
    "Togli il CHIP\n\n"
    "Premi un tasto per continuare!\n";

bool ends_with(const std::string &s, const std::string &end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(DosRun, AbsentPortEndsWith255AfterOneLineAndInstallsNothing)
{
    EXPECT_EQ(status("ABSENT.ST"), "255");
    EXPECT_EQ(text("ABSENT.OUT"), "La Porta specificata non e' implementata.\n");
    expect_machine_as_before("BEFORE.TXT", "ABSENT.TXT");
    // The screen keeps the blue background of the first clear; the
    // foreground is the shell's light grey.
    EXPECT_EQ(state("ABSENT.TXT")["ATTR"], "17/0");
}

TEST(DosRun, HelpAndVersionPrintTheirTextAndTouchNothing)
{
    EXPECT_EQ(status("HELP.ST"), "0");
    std::string help = text("HELP.OUT");
    EXPECT_EQ(help.compare(0, 23, "Uso: CHIPBURN <1 | 2>\n\n"), 0) << help;
    EXPECT_NE(help.find("Cancella il Chip\tC\n"), std::string::npos) << help;
    EXPECT_NE(help.find("Anche /? mostra questo aiuto."), std::string::npos) << help;
    EXPECT_EQ(status("VERSION.ST"), "0");
    EXPECT_EQ(text("VERSION.OUT"), "chipburn " CHIPBURN_VERSION "\n");
    // No clear, no colour, no vector: the machine as the absent port left it.
    expect_machine_as_before("ABSENT.TXT", "HELP.TXT");
    EXPECT_EQ(state("HELP.TXT")["ATTR"], state("ABSENT.TXT")["ATTR"]);
}

TEST(DosRun, OneShotRunsEndWithTheirStatusInErrorlevel)
{
    // DOSBox's LPT1 echoes the last byte written: the signature reads the
    // latched mode (10 10 10), which is no chip's; code reads give 13.
    const std::string SIG = "Signature: 10 10 10 (nessun chip conosciuto)\n";
    struct {
        const char *name, *status;
        std::string out;
    } runs[] = {
        { "OSSIG", "5", SIG },
        { "OSBLANK", "4", SIG },
        { "OSFILE", "6", SIG },
        { "OSOK", "0", SIG },
        { "OSUSAGE", "64", "" },
        { "OSPORT", "255", "" },
    };
    for (auto &r : runs) {
        // One line each: exactly one ERRORLEVEL test held.
        EXPECT_EQ(text(std::string(r.name) + ".ST"), std::string(r.status) + "\n") << r.name;
        EXPECT_EQ(text(std::string(r.name) + ".OUT"), r.out) << r.name;
    }
    expect_machine_as_before("OSSTART.TXT", "OSEND.TXT");
}

TEST(DosRun, SessionShowsEveryStepAndEndsWith0)
{
    std::string out = text("SESSION.OUT");
    EXPECT_EQ(out.compare(0, sizeof POWER_UP - 1, POWER_UP), 0) << out.substr(0, 200);
    expect_in_order(out, {
        "Seleziona una lettera: \nMemoria caricata con FF!\n\nPremi Enter per continuare...\n",
        "Seleziona una lettera: Nome del File: File salvato!\n",
        "Seleziona una lettera: \nContenuto del Chip trasferito in memoria!\n",
        "Seleziona una lettera: Nome del File: File salvato!\n",
        "Seleziona una lettera: Nome del file: File Caricato in memoria!\n",
        "Seleziona una lettera: 0000 FF",
        "Seleziona una lettera: \nIl dispositivo NON e' pulito\n\nPremi Enter per continuare...\n",
        "\nLettura dei byte di signature\n\n"
        "signature byte 1:  10\nsignature byte 2:  10\nsignature byte 3:  10\n"
        "\nPremi Enter per continuare...\n",
        "Seleziona una lettera: Nome del File: Errore nell'apertura o lettura del file.\n",
        "Seleziona una lettera: Nome del file: Errore nell'apertura o lettura del file.\n",
    });
    EXPECT_TRUE(ends_with(out, POWER_DOWN)) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
    // One menu for each of the eleven commands: no line was lost or read
    // twice.
    EXPECT_EQ(count(out, "MENU DI SELEZIONE - PROGRAMMATORE 89C2051"), 11u);
    EXPECT_EQ(status("SESSION.ST"), "0");
}

TEST(DosRun, DumpShowsTheLoadedFilePageByPage)
{
    std::string out = text("SESSION.OUT");
    std::regex line("^([0-9A-F]{4})((?: [0-9A-F]{2}){16})$");
    std::istringstream in(out);
    std::string l;
    std::vector<std::string> rows;
    std::string all_ff;
    for (int i = 0; i < 16; i++)
        all_ff += " FF";
    const std::string prompt = "Seleziona una lettera: "; // the first line follows it
    while (std::getline(in, l)) {
        if (l.compare(0, prompt.size(), prompt) == 0)
            l.erase(0, prompt.size());
        std::smatch m;
        if (!std::regex_match(l, m, line))
            continue;
        char addr[24];
        std::snprintf(addr, sizeof addr, "%04zX", rows.size() * 16);
        EXPECT_EQ(m[1].str(), std::string(addr));
        EXPECT_EQ(m[2].str(), all_ff);
        rows.push_back(l);
    }
    EXPECT_EQ(rows.size(), 128u); // 0000 to 07F0: the file, loaded over what R read
    EXPECT_EQ(count(out, "\nPremi un tasto per continuare\n"), 7u);
}

TEST(DosRun, SavedFilesHoldTheBuffer)
{
    // Saved before anything filled the buffer: what an erased chip holds.
    EXPECT_EQ(read_file("START.BIN"), std::string(2048, '\xFF'));
    EXPECT_EQ(read_file("FF.BIN"), std::string(2048, '\xFF'));
    // R's bytes (see run-dosbox.sh), in place of a longer file.
    EXPECT_EQ(read_file("READ.BIN"), std::string(2048, '\x13'));
    // No temporary file of a save is left behind, nor one of the failed
    // save.
    DIR *d = opendir(DOS_WORK);
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        EXPECT_EQ(name.find(".TMP"), std::string::npos) << name;
        EXPECT_EQ(name.find("X.BIN"), std::string::npos) << name;
    }
    closedir(d);
}

TEST(DosRun, TimerAndBreakVectorsAreGivenBackAtX)
{
    expect_machine_as_before("BEFORE.TXT", "AFTER.TXT");
    expect_machine_as_before("PSTART.TXT", "PEND.TXT");
    EXPECT_EQ(state("AFTER.TXT")["ATTR"], "07/0"); // black at the end, foreground kept
}

TEST(DosRun, WithoutArgumentTakesLpt1AfterTheUsageAndAKey)
{
    std::string out = text("NOARG.OUT");
    const std::string usage =
        "\nSpecificare la Porta Parallela 1 o 2 nella linea di comando.\n\n"
        "Uso: CHIPBURN <1 | 2>\n\n"
        "LPT1 verra' presa come porta di default - Premi un tasto per continuare!\n";
    EXPECT_EQ(out.compare(0, usage.size(), usage), 0) << out.substr(0, 300);
    expect_in_order(out, { usage, POWER_UP, "MENU DI SELEZIONE" });
    EXPECT_TRUE(ends_with(out, POWER_DOWN));
    EXPECT_EQ(status("NOARG.ST"), "0");
}

// Input that ends: the run leaves through the shut-down, without its key
// wait, with status 1, and gives the machine back.
TEST(DosRun, EndOfInputEndsWith1AndGivesTheMachineBack)
{
    std::string out = text("SHORT.OUT");
    expect_in_order(out, { POWER_UP, "Memoria caricata con FF!\n" });
    EXPECT_TRUE(ends_with(out, POWER_DOWN));
    EXPECT_EQ(count(out, "MENU DI SELEZIONE"), 1u); // the end is seen right after Z
    EXPECT_EQ(status("SHORT.ST"), "1");
    expect_machine_as_before("BEFORE.TXT", "SHORT.TXT");
}

// P waits at least 10696282 ticks of TICK_HZ, 8.96 s. The BIOS tick
// count, 65536 of those ticks a step, rises at least 163 steps over 8.96 s
// and more.
TEST(DosRun, ProgrammingTakesAtLeast8960Milliseconds)
{
    EXPECT_EQ(status("PROGRAM.ST"), "0");
    std::string out = text("PROGRAM.OUT");
    expect_in_order(out, { "Seleziona una lettera: Attendere... Sto programmando il Chip!\n"
                           "Ho programmato il Chip!\n\nPremi Enter per continuare...\n" });
    long start = std::stol(state("PSTART.TXT")["TICKS"]);
    long end = std::stol(state("PEND.TXT")["TICKS"]);
    if (end < start)
        end += 0x1800B0; // midnight: the BIOS count starts again at 0
    long steps = end - start;
    std::printf("CHIPBURN with P: %ld BIOS ticks, %.2f s of DOSBox time\n", steps,
                steps * 65536.0 / TICK_HZ);
    EXPECT_GE(steps, 163);
}

// Intel HEX in the DOS program (HEX.KEY of run-dosbox.sh): the files load
// as on Linux, the saves by a .HEX or .IHX name are the text objcopy
// writes, a bad file is refused with its line, and a name of 20 characters
// is refused as ever.
TEST(DosRun, IntelHexFilesLoadAndSave)
{
    std::string out = text("HEX.OUT");
    const std::string loaded = "File Caricato in memoria!\n\nPremi Enter per continuare...\n";
    const std::string saved = "File salvato!\n\nPremi Enter per continuare...\n";
    expect_in_order(out, {
        "Seleziona una lettera: \nMemoria caricata con FF!\n",
        "Seleziona una lettera: Nome del file: " + loaded,
        "Seleziona una lettera: Nome del file: " + loaded,
        "Seleziona una lettera: Nome del File: " + saved,
        "Seleziona una lettera: Nome del File: " + saved,
        "Seleziona una lettera: Nome del file: Errore nell'apertura o lettura del file.\n"
        "Riga 2: checksum errato.\n\nPremi Enter per continuare...\n",
        "Seleziona una lettera: Nome del File: " + saved,
        "Seleziona una lettera: \nMemoria caricata con FF!\n",
        "Seleziona una lettera: Nome del file: " + loaded,
        "Seleziona una lettera: Nome del File: " + saved,
        "Seleziona una lettera: \nContenuto del Chip trasferito in memoria!\n",
        "Seleziona una lettera: Nome del File: " + saved,
        "Seleziona una lettera: Nome del file: Nome del file troppo lungo (massimo 19 caratteri).\n"
        "\nPremi Enter per continuare...\n",
    });
    EXPECT_TRUE(ends_with(out, POWER_DOWN));
    EXPECT_EQ(status("HEX.ST"), "0");

    // IN.HEX and FIRMWARE.DAT over 0xFF.
    std::string want(2048, '\xFF');
    want.replace(0x000, 3, std::string("\x02\x00\x06", 3));
    want.replace(0x010, 4, "\x01\xAB\xCD\xEF");
    want.replace(0x030, 1, "\x55");
    want.replace(0x7FE, 2, "\xFE\xED");
    EXPECT_TRUE(read_file("OUT.BIN") == want);
    EXPECT_TRUE(read_file("BAD.BIN") == want); // the refused file changed nothing
    EXPECT_TRUE(read_file("BACK.BIN") == want); // OUT.HEX read back

    // The Intel HEX saves: the text objcopy makes of the raw images (R's
    // bytes for READ.IHX), converted in a folder of this test's own.
    char dir[] = "/tmp/chipburn-dos-hex-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    std::ofstream(d + "/out.bin", std::ios::binary) << want;
    std::ofstream(d + "/read.bin", std::ios::binary) << std::string(2048, '\x13');
    std::string cmd = "cd " + d + " && objcopy -I binary -O ihex out.bin out.hex && "
                      "objcopy -I binary -O ihex read.bin read.hex";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto slurp = [](const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_EQ(read_file("OUT.HEX"), slurp(d + "/out.hex"));
    EXPECT_EQ(read_file("READ.IHX"), slurp(d + "/read.hex"));
    EXPECT_EQ(slurp(d + "/out.hex").size(), 128u * 45 + 13);
    ASSERT_EQ(std::system(("rm -rf " + d).c_str()), 0);
}

// S-records in the DOS program (SREC.KEY of run-dosbox.sh): the files load
// as on Linux, the save by a .S19 name is objcopy's text under chipburn's
// S0 record, and a file with an S4 is refused with its line.
TEST(DosRun, SRecordFilesLoadAndSave)
{
    std::string out = text("SREC.OUT");
    const std::string loaded = "File Caricato in memoria!\n\nPremi Enter per continuare...\n";
    const std::string saved = "File salvato!\n\nPremi Enter per continuare...\n";
    expect_in_order(out, {
        "Seleziona una lettera: \nMemoria caricata con FF!\n",
        "Seleziona una lettera: Nome del file: " + loaded,
        "Seleziona una lettera: Nome del file: " + loaded,
        "Seleziona una lettera: Nome del File: " + saved,
        "Seleziona una lettera: Nome del File: " + saved,
        "Seleziona una lettera: Nome del file: Errore nell'apertura o lettura del file.\n"
        "Riga 2: tipo di record S4 sconosciuto.\n\nPremi Enter per continuare...\n",
        "Seleziona una lettera: Nome del File: " + saved,
        "Seleziona una lettera: \nMemoria caricata con FF!\n",
        "Seleziona una lettera: Nome del file: " + loaded,
        "Seleziona una lettera: Nome del File: " + saved,
    });
    EXPECT_TRUE(ends_with(out, POWER_DOWN));
    EXPECT_EQ(status("SREC.ST"), "0");

    // IN.S19 and FIRMWARE.TXT over 0xFF.
    std::string want(2048, '\xFF');
    want.replace(0x010, 4, "\x01\xAB\xCD\xEF");
    want.replace(0x030, 1, "\x55");
    want.replace(0x040, 2, "\x77\x88");
    want.replace(0x7FE, 2, "\xFE\xED");
    EXPECT_TRUE(read_file("OUTS.BIN") == want);
    EXPECT_TRUE(read_file("BADS.BIN") == want);  // the refused file changed nothing
    EXPECT_TRUE(read_file("BACKS.BIN") == want); // OUT.S19 read back

    char dir[] = "/tmp/chipburn-dos-srec-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    std::ofstream(d + "/out.bin", std::ios::binary) << want;
    std::string cmd = "cd " + d + " && objcopy -I binary -O srec out.bin out.s19";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(d + "/out.s19", std::ios::binary);
    std::ostringstream objcopy;
    objcopy << in.rdbuf();
    std::string s19 = objcopy.str();
    s19.replace(0, s19.find('\n') + 1, "S00B0000636869706275726E99\r\n");
    EXPECT_EQ(read_file("OUT.S19"), s19);
    EXPECT_EQ(s19.size(), 28u + 128 * 44 + 12);
    ASSERT_EQ(std::system(("rm -rf " + d).c_str()), 0);
}

// Intel HEX of n bytes of v from address 0, as S writes it: 16 bytes a
// record, upper case, CR LF, then the end record.
std::string hex_of(size_t n, unsigned v)
{
    std::string t;
    for (size_t a = 0; a < n; a += 16) {
        unsigned sum = 16 + (unsigned)(a >> 8) + (unsigned)(a & 0xFF) + 16 * v;
        char head[16];
        std::snprintf(head, sizeof head, ":10%04X00", (unsigned)a);
        t += head;
        for (int i = 0; i < 16; i++) {
            char b[4];
            std::snprintf(b, sizeof b, "%02X", v);
            t += b;
        }
        char cs[8];
        std::snprintf(cs, sizeof cs, "%02X\r\n", (0x100 - sum) & 0xFF);
        t += cs;
    }
    return t + ":00000001FF\r\n";
}

// The AT89C4051 chosen with -p: its title, its 4096 bytes in R, S and D,
// its HEX range; an unknown part ends before anything is installed.
TEST(DosRun, TheChosenPartIsTheAt89c4051)
{
    std::string out = text("PART.OUT");
    EXPECT_EQ(status("PART.ST"), "0");
    EXPECT_EQ(count(out, "MENU DI SELEZIONE - PROGRAMMATORE 89C4051"), 8u) << out.substr(0, 400);
    EXPECT_EQ(count(out, "89C2051"), 0u);
    EXPECT_EQ(read_file("OUT4K.HEX"), hex_of(4096, 0xFF));
    EXPECT_EQ(read_file("READ4K.BIN"), std::string(4096, '\x13'));
    std::regex line("^(?:Seleziona una lettera: )?([0-9A-F]{4})(?: 13){16}$");
    std::istringstream in(out);
    std::string l, last;
    size_t rows = 0;
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) {
            rows++;
            last = m[1].str();
        }
    }
    EXPECT_EQ(rows, 256u);
    EXPECT_EQ(last, "0FF0");
    EXPECT_EQ(count(out, "\nPremi un tasto per continuare\n"), 13u);
    EXPECT_NE(out.find("Errore nell'apertura o lettura del file.\n"
                       "Riga 1: indirizzo 0x1000 fuori dalla memoria (0x0000-0x0FFF).\n"),
              std::string::npos);
    // No adapter answers in DOSBox: J reads the latched mode (see
    // run-dosbox.sh), a signature no part has, so J adds no line.
    EXPECT_NE(out.find("signature byte 3:  10\n\nPremi Enter per continuare...\n"), std::string::npos);
    expect_machine_as_before("BEFORE.TXT", "PART.TXT");

    EXPECT_EQ(status("UNKNOWN.ST"), "64");
    EXPECT_EQ(read_file("UNKNOWN.OUT"), ""); // its line goes to the error stream
    expect_machine_as_before("PART.TXT", "UNKNOWN.TXT");
}

} // namespace
