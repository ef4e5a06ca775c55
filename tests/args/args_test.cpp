// SPDX-License-Identifier: GPL-2.0-or-later
// The first argument as a Linux user types it: -h, --help and --version
// print their text and end with 0 before anything is installed or driven;
// everything else keeps the port rule (the first 1 or 2 decides, otherwise
// the usage text and LPT1 after a key).
#include "../support/screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct result {
    int status = -1;
    std::string out;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs prog with one argument, stdin empty, stdout into a file, in dir.
result run(const char *prog, const std::string &arg, const std::string &dir,
           const std::vector<std::pair<std::string, std::string>> &env)
{
    std::string out_path = dir + "/stdout";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        for (auto &e : env)
            setenv(e.first.c_str(), e.second.c_str(), 1);
        execl(prog, prog, arg.c_str(), (char *)nullptr);
        _exit(127);
    }
    result r;
    int ws = 0;
    EXPECT_EQ(waitpid(pid, &ws, 0), pid);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000 + WTERMSIG(ws);
    r.out = slurp(out_path);
    return r;
}

struct scratch {
    std::string dir;
    scratch()
    {
        char t[] = "/tmp/chipburn-args-XXXXXX";
        EXPECT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    ~scratch() { EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
};

const char HELP_START[] = "Uso: CHIPBURN <1 | 2>\n\n";
const char VERSION_LINE[] = "chipburn " CHIPBURN_VERSION "\n";
const char FALLBACK[] = "LPT1 verra' presa come porta di default";
const char POWER_UP[] = "PROCEDURA DI AVVIO!";

enum kind { HELP, VERSION, USAGE, PORT, NO_NODE };

struct arg_case {
    const char *arg;
    kind what;
};

// Exactly -h, --help, --version are informational; look-alikes are not.
// On Linux "/?" is a path: a device that does not exist.
const arg_case CASES[] = {
    { "--help", HELP },     { "-h", HELP },      { "--version", VERSION },
    { "--HELP", USAGE },    { "-help", USAGE },  { "--versions", USAGE },
    { "/?", NO_NODE },      { "-h2", PORT },     { "--version1", PORT },
};

void expect_kind(const arg_case &c, const result &r, bool sim)
{
    SCOPED_TRACE(std::string("argument ") + c.arg);
    switch (c.what) {
    case HELP:
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.compare(0, sizeof HELP_START - 1, HELP_START), 0) << r.out;
        for (const char *line : { "Cancella il Chip\tC\n", "Esci\t\t\tX\n", "  255 ",
                                  sim ? "Manuale: man chipburn-sim, man chipburn\n"
                                      : "Manuale: man chipburn\n" })
            EXPECT_NE(r.out.find(line), std::string::npos) << line << " missing from\n" << r.out;
        EXPECT_EQ(r.out.find("CHIPBURN_SIM_CHIP") != std::string::npos, sim) << r.out;
        EXPECT_EQ(r.out.find("/dev/parport0") != std::string::npos, !sim) << r.out;
        EXPECT_EQ(r.out.find('\033'), std::string::npos) << "no colour, no clear";
        break;
    case VERSION:
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, VERSION_LINE);
        break;
    case USAGE: // the key wait ends with the input: status 1
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(FALLBACK), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(POWER_UP), std::string::npos) << r.out;
        break;
    case NO_NODE:
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "La Porta specificata non e' implementata.\n");
        break;
    case PORT:
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.find(FALLBACK), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(POWER_UP), std::string::npos) << r.out;
        break;
    }
}

TEST(Arguments, OnTheBenchOnlyTheRealRunsTouchTheBench)
{
    for (const arg_case &c : CASES) {
        scratch s;
        result r = run(SIM_BIN, c.arg, s.dir,
                       { { "CHIPBURN_SIM_CLOCK", "virtual" },
                         { "CHIPBURN_SIM_CHIP", s.dir + "/chip.sim" },
                         { "CHIPBURN_SIM_TRACE", s.dir + "/trace" } });
        expect_kind(c, r, true);
        bool info = c.what == HELP || c.what == VERSION;
        // Help and version start no bench: no trace file, no chip file.
        EXPECT_EQ(exists(s.dir + "/trace"), !info) << c.arg;
        if (c.what == PORT) {
            EXPECT_NE(slurp(s.dir + "/trace"), "") << c.arg << ": the port run drives the lines";
        }
        if (info) {
            EXPECT_FALSE(exists(s.dir + "/chip.sim")) << c.arg;
        }
    }
}

TEST(Arguments, ChipburnAsksNothingOfPpdevForHelpOrVersion)
{
    for (const arg_case &c : CASES) {
        scratch s;
        std::string log = s.dir + "/pp.log";
        { std::ofstream(log.c_str()); }
        result r = run(FAKEPORT_BIN, c.arg, s.dir,
                       { { "CHIPBURN_FAKE_PP", "nodes=01" }, { "CHIPBURN_FAKE_PP_LOG", log } });
        expect_kind(c, r, false);
        bool info = c.what == HELP || c.what == VERSION;
        // A path that names no file is not opened either.
        EXPECT_EQ(slurp(log).empty(), info || c.what == NO_NODE) << c.arg << ":\n" << slurp(log);
    }
}

// Columns a line takes on a terminal, a tab to the next multiple of 8.
size_t columns(const std::string &line)
{
    size_t col = 0;
    for (char c : line)
        col = c == '\t' ? (col / 8 + 1) * 8 : col + 1;
    return col;
}

// --help of both programs in Italian and in English (C.UTF-8 and LANGUAGE,
// the build's catalogues): each line within 80 columns, short of the last;
// the English one without a word of the Italian.
TEST(Arguments, HelpInEachLanguageWithin80Columns)
{
    const std::vector<std::pair<std::string, std::string>> english = {
        { "LC_ALL", "C.UTF-8" }, { "LANGUAGE", "en" }, { "CHIPBURN_LOCALEDIR", CHIPBURN_TEST_LOCALEDIR }
    };
    for (const char *prog : { SIM_BIN, FAKEPORT_BIN }) {
        bool sim = std::string(prog) == SIM_BIN;
        for (bool en : { false, true }) {
            SCOPED_TRACE(std::string(prog) + (en ? " in English" : " in Italian"));
            scratch s;
            result r = run(prog, "--help", s.dir, en ? english : decltype(english)());
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.rfind(en ? "Usage: CHIPBURN <1 | 2>\n\n" : HELP_START, 0), 0u) << r.out;
            std::istringstream in(r.out);
            std::string line;
            int lines = 0;
            while (std::getline(in, line)) {
                EXPECT_LT(columns(line), 80u) << line;
                lines++;
            }
            EXPECT_GE(lines, 50);
            if (!en)
                continue;
            for (const char *want : { "Erase the Chip\t\tC\n", "Exit\t\t\tX\n", "Exit status:\n",
                                      sim ? "Manual: man chipburn-sim, man chipburn\n"
                                          : "Manual: man chipburn\n" })
                EXPECT_NE(r.out.find(want), std::string::npos) << want << " missing from\n" << r.out;
            for (const char *word : screens::ITALIAN_WORDS)
                EXPECT_EQ(r.out.find(word), std::string::npos) << word << " in\n" << r.out;
        }
    }
}


void help_in_manual(const char *bin, const char *man, bool every_name)
{
    scratch s;
    result r = run(bin, "--help", s.dir, {});
    ASSERT_EQ(r.status, 0);
    std::string page = slurp(man);
    std::istringstream in(r.out);
    std::string line;
    int options = 0, statuses = 0;
    bool in_statuses = false;
    while (std::getline(in, line)) {
        if (line == "Stato di uscita:")
            in_statuses = true;
        if (line.rfind("  -", 0) == 0) {
            // "  -w, --write FILE    ...": the names before the text.
            std::istringstream names(line.substr(0, line.find("   ", 2)));
            std::string name;
            for (bool first = true; names >> name; first = false) {
                if (name[0] != '-' || (!first && !every_name))
                    continue;
                if (name.back() == ',')
                    name.pop_back();
                std::string roff;
                for (char c : name)
                    roff += c == '-' ? "\\-" : std::string(1, c);
                EXPECT_NE(page.find(roff), std::string::npos) << name << " is not in the manual";
                options++;
            }
        } else if (in_statuses && line.rfind("  ", 0) == 0 && isdigit((unsigned char)line[2])) {
            std::string n = line.substr(2, line.find(' ', 2) - 2);
            std::string exit_status = page.substr(page.find(".SH EXIT STATUS"));
            // "128 + n" is ".BI 128+ n" there.
            EXPECT_TRUE(exit_status.find(".B " + n + "\n") != std::string::npos ||
                        exit_status.find(".BI " + n + "+ ") != std::string::npos)
                << "status " << n << " is not in the manual";
            statuses++;
        }
    }
    EXPECT_GE(options, every_name ? 20 : 16);
    EXPECT_GE(statuses, 8);
}

// Every option and exit status that --help lists is in the manual page:
// chipburn's, and chipburn-sim's, which names each option by its first
// name (the rest of what they do is in chipburn's).
TEST(Arguments, HelpAndManualListTheSameOptionsAndStatuses)
{
    struct program {
        const char *bin, *man;
        bool every_name;
    };
    for (const program &p : { program{ FAKEPORT_BIN, MAN_PAGE, true }, program{ SIM_BIN, SIM_MAN_PAGE, false } }) {
        SCOPED_TRACE(p.man);
        help_in_manual(p.bin, p.man, p.every_name);
    }
}

TEST(Arguments, TheManualShowsTheVersionThatVersionPrints)
{
    std::string page = slurp(MAN_PAGE);
    std::string th = page.substr(page.find(".TH "), page.find('\n', page.find(".TH ")) - page.find(".TH "));
    std::string version(VERSION_LINE, sizeof VERSION_LINE - 2);
    EXPECT_NE(th.find("\"" + version + "\""), std::string::npos) << th;
}

} // namespace
