// SPDX-License-Identifier: GPL-2.0-or-later
// parse_args on a table of command lines: the form each one asks for,
// what it names, and every usage error with the argument it names.
#include "../../front/args.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// The platform's help spelling: the DOS one, to see it taken whole.
const char *sys_help_alias(void)
{
    return "/?";
}

namespace {

// Splits on blanks; "''" is an empty argument.
std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w == "''" ? "" : w);
    return out;
}

struct parsed {
    args a;
    std::vector<std::string> storage;
    std::vector<char *> argv;
};

void parse(const std::string &line, parsed *p)
{
    p->storage = words(line);
    p->storage.insert(p->storage.begin(), "chipburn");
    for (auto &s : p->storage)
        p->argv.push_back(&s[0]);
    p->argv.push_back(nullptr);
    parse_args((int)p->storage.size(), p->argv.data(), &p->a);
}

std::string str(const char *s)
{
    return s ? s : "-";
}

// What a line gives, as one text: run, port, part, actions, the files, the
// lock bits and the flags; or the usage error and its argument.
std::string summary(const args &a)
{
    static const char *RUNS[] = { "menu", "oneshot", "help", "version", "usage" };
    std::ostringstream o;
    o << RUNS[a.run];
    if (a.run == RUN_USAGE) {
        o << " " << a.why << " " << str(a.what);
        return o.str();
    }
    if (a.run != RUN_MENU && a.run != RUN_ONESHOT)
        return o.str();
    o << " port=" << str(a.port) << " part=" << str(a.part);
    static const char LETTERS[] = "srebwcl";
    std::string acts;
    for (int i = 0; i < 7; i++)
        if (a.actions & (1u << i))
            acts += LETTERS[i];
    if (!acts.empty())
        o << " " << acts;
    if (a.rfile)
        o << " r=" << a.rfile;
    if (a.wfile)
        o << " w=" << a.wfile;
    if (a.cfile)
        o << " c=" << a.cfile;
    if (a.lbits)
        o << " l=" << a.lbits;
    if (a.no_check)
        o << " y";
    if (a.quiet)
        o << " q";
    if (a.no_erase)
        o << " n";
    if (a.no_verify)
        o << " V";
    if (a.all_bytes)
        o << " all-bytes";
    if (a.repeat)
        o << " repeat";
    if (a.count)
        o << " count=" << a.count;
    if (a.log)
        o << " log=" << a.log;
    if (a.serial)
        o << " serial=" << a.plan.addr << ":" << a.plan.start << ":" << a.plan.step << ":"
          << a.plan.bytes << ":" << (a.plan.little ? "little" : "big");
    if (a.serial_file)
        o << " serial-file=" << a.serial_file;
    if (a.serial_over)
        o << " serial-over";
    return o.str();
}

struct row {
    const char *line;
    const char *want;
};

// The menu as before: no argument, a port, the first argument that is no
// option; -P and -p on either side of the port.
const row MENU[] = {
    { "", "menu port=- part=-" },
    { "1", "menu port=1 part=-" },
    { "2", "menu port=2 part=-" },
    { "LPT2", "menu port=LPT2 part=-" },
    { "1 2", "menu port=1 part=-" },           // the second is not looked at
    { "x1y2", "menu port=x1y2 part=-" },       // its first digit decides, later
    { "--HELP", "menu port=--HELP part=-" },   // no option: the old port argument
    { "-help", "menu port=-help part=-" },     // h only as a whole -h
    { "-h2", "menu port=-h2 part=-" },
    { "--version1 2", "menu port=--version1 part=-" },
    { "--foo 1", "menu port=--foo part=-" }, // the first argument is the port
    { "-", "menu port=- part=-" },
    { "-p at89c4051 1", "menu port=1 part=at89c4051" },
    { "1 -p at89c4051", "menu port=1 part=at89c4051" },
    { "--part=4051", "menu port=- part=4051" },
    { "-pAT89C2051 2", "menu port=2 part=AT89C2051" },
    { "-P 2", "menu port=2 part=-" },
    { "--port /dev/parport1", "menu port=/dev/parport1 part=-" },
    { "-P2 -p 1051", "menu port=2 part=1051" },
    { "/dev/parport1", "menu port=/dev/parport1 part=-" },
    { "-- -1", "menu port=-1 part=-" },
    { "-- 1 -w", "menu port=1 part=-" }, // after --: no options
};

// The one-shot run: actions in any order and spelling, the port first or
// after -P, bundles, "--".
const row ONESHOT[] = {
    { "-w fw.hex", "oneshot port=- part=- w w=fw.hex" },
    { "--write=fw.hex", "oneshot port=- part=- w w=fw.hex" },
    { "--write fw.hex", "oneshot port=- part=- w w=fw.hex" },
    { "-wfw.hex", "oneshot port=- part=- w w=fw.hex" },
    { "1 -w fw.hex", "oneshot port=1 part=- w w=fw.hex" },
    { "-w fw.hex 2", "oneshot port=2 part=- w w=fw.hex" },
    { "-P /dev/parport1 -e", "oneshot port=/dev/parport1 part=- e" },
    { "-l 12 -c b.bin -b -e -r a.bin -s", "oneshot port=- part=- srebcl r=a.bin c=b.bin l=3" },
    { "--lock=1", "oneshot port=- part=- l l=1" },
    { "--lock 2", "oneshot port=- part=- l l=2" },
    { "-yqw fw.bin", "oneshot port=- part=- w w=fw.bin y q" },
    { "-w fw.bin -n -V", "oneshot port=- part=- w w=fw.bin n V" },
    { "--no-erase --no-verify --write=f", "oneshot port=- part=- w w=f n V" },
    { "-w f --all-bytes", "oneshot port=- part=- w w=f all-bytes" },
    { "--repeat --count 5 --log p.jsonl -w f", "oneshot port=- part=- w w=f repeat count=5 log=p.jsonl" },
    { "-w f --serial 0x7FE:1000", "oneshot port=- part=- w w=f serial=2046:1000:1:2:big" },
    { "-w f --serial=16:0xFFFF:2:4:little --serial-file n --serial-over",
      "oneshot port=- part=- w w=f serial=16:65535:2:4:little serial-file=n serial-over" },
    { "-w - -r -", "oneshot port=- part=- rw r=- w=-" },
    { "-p 4051 --no-check --quiet -s", "oneshot port=- part=4051 s y q" },
    { "--repeat -w fw.hex", "oneshot port=- part=- w w=fw.hex repeat" },
    { "-w -file.bin", "oneshot port=- part=- w w=-file.bin" }, // the argument whatever it is
    { "-w x -- -1", "oneshot port=-1 part=- w w=x" },
    { "-w ''", "oneshot port=- part=- w w=" },
    { "-eb", "oneshot port=- part=- eb" },
};

// Help and version win over everything else on the line.
const row INFO[] = {
    { "-h", "help" },
    { "--help", "help" },
    { "/?", "help" },
    { "--version", "version" },
    { "1 -w fw.hex --help", "help" },
    { "--foo --version", "version" },
    { "--version --help", "version" },
    { "-w --help", "oneshot port=- part=- w w=--help" }, // the file's name
};

// Usage errors: the first one is told, with the argument it concerns.
const row USAGE[] = {
    { "-w", "usage 2 -w" },
    { "--write", "usage 2 --write" },
    { "-p", "usage 2 -p" },
    { "-P", "usage 2 -P" },
    { "1 -l", "usage 2 -l" },
    { "--erase=yes", "usage 3 --erase=yes" },
    { "--repeat=3 -e", "usage 3 --repeat=3" },
    { "-e -e", "usage 4 -e" },
    { "-w a -w b", "usage 4 -w" },
    { "-e --erase", "usage 4 --erase" },
    { "-p 2051 -p 4051", "usage 4 -p" },
    { "-P 1 -P 2", "usage 4 -P" },
    { "-l 3", "usage 5 3" },
    { "-l 21", "usage 5 21" },
    { "-l ''", "usage 5 " },
    { "1 2 -e", "usage 6 2" },
    { "-e 1 x", "usage 6 x" },
    { "-P 1 2 -e", "usage 7 2" },
    { "-P 1 2", "usage 7 2" },
    { "-y", "usage 8 -y" },
    { "1 -q", "usage 8 -q" },
    { "--repeat 1", "usage 8 --repeat" },
    { "-n -e", "usage 9 -n" },
    { "-V -b", "usage 9 -V" },
    { "--all-bytes -e", "usage 9 --all-bytes" },
    { "-e --foo", "usage 1 --foo" },
    { "-x -e", "usage 1 -x" },
    { "-ez -b", "usage 1 -ez" }, // the bundle as typed
    { "-P 2 --foo", "usage 1 --foo" },
    { "1 --verbose", "usage 1 --verbose" }, // after the port, an option
    { "1 -q", "usage 8 -q" },
    { "--foo --bar", "usage 1 --bar" },
    { "--count 3 -e", "usage 13 --count" },
    { "--repeat --count 0 -e", "usage 11 0" },
    { "--repeat --count x -e", "usage 11 x" },
    { "--serial 0x7FE:1:1:5 -w f", "usage 12 0x7FE:1:1:5" },
    { "--serial 0x7FE -w f", "usage 12 0x7FE" },
    { "--serial 0x7FE:256:1:1 -w f", "usage 12 0x7FE:256:1:1" },
    { "--serial 0x7FE:1:1:2:middle -w f", "usage 12 0x7FE:1:1:2:middle" },
    { "--serial 0x7FE:1 -e", "usage 9 --serial" },
    { "--serial-file n.txt -w f", "usage 14 --serial-file" },
    { "--repeat -w -", "usage 15 -" },
    { "--log x.jsonl", "usage 8 --log" },
    { "--repeat -r a.bin -w b.bin", "usage 10 a.bin" },
};

void check(const row *rows, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        parsed p;
        parse(rows[i].line, &p);
        EXPECT_EQ(summary(p.a), rows[i].want) << "chipburn " << rows[i].line;
    }
}

TEST(ParseArgs, MenuFormAsBefore)
{
    check(MENU, sizeof MENU / sizeof MENU[0]);
}

TEST(ParseArgs, OneShotForm)
{
    check(ONESHOT, sizeof ONESHOT / sizeof ONESHOT[0]);
}

TEST(ParseArgs, HelpAndVersionWin)
{
    check(INFO, sizeof INFO / sizeof INFO[0]);
}

TEST(ParseArgs, UsageErrorsNameTheirArgument)
{
    check(USAGE, sizeof USAGE / sizeof USAGE[0]);
    for (int why = USE_UNKNOWN; why <= USE_STDIN_REPEAT; why++)
        EXPECT_STRNE(usage_reason(why), "") << why;
}

} // namespace
