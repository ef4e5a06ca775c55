// SPDX-License-Identifier: GPL-2.0-or-later
// The command line. Two forms: the menu (`chipburn [-P PORT] [-p PART]
// [PORT]`, as before) and the one-shot run (`chipburn [-P PORT] [-p PART]
// [-y] [-q] ACTION...`, or `chipburn PORT ACTION...`), which runs its
// actions and ends. Options GNU style: in any order, `-w fw.hex`,
// `-wfw.hex`, `--write=fw.hex`, `--write fw.hex`, short ones bundled
// (`-yq`), and `--` ends them.
#ifndef CHIPBURN_FRONT_ARGS_H
#define CHIPBURN_FRONT_ARGS_H

#include "../platform/types.h"

// What the command line asks for.
enum {
    RUN_MENU,    // the menu, on the port argument (or none: the usage text, then LPT1)
    RUN_ONESHOT, // the actions, then the end
    RUN_HELP,    // -h, --help (or the platform's own spelling)
    RUN_VERSION, // --version
    RUN_USAGE    // a usage error: why and what say which
};

// The actions, one bit each, in the order in which they run whatever the
// order they were given in.
enum {
    ACT_SIGNATURE = 1 << 0, // -s: print the signature and the part it names
    ACT_READ = 1 << 1,      // -r FILE: the chip into a file
    ACT_ERASE = 1 << 2,     // -e
    ACT_BLANK = 1 << 3,     // -b
    ACT_WRITE = 1 << 4,     // -w FILE: erase, program, verify
    ACT_VERIFY = 1 << 5,    // -c FILE: compare the chip with a file
    ACT_LOCK = 1 << 6       // -l 1|2|12
};

// Usage errors: what was wrong with the argument args.what names.
enum {
    USE_OK,
    USE_UNKNOWN,   // no such option
    USE_NEEDS_ARG, // an option that takes an argument, given none
    USE_NO_ARG,    // --erase=... : an option that takes none, given one
    USE_TWICE,     // an action, -P or -p given twice
    USE_LOCK,      // -l with other than 1, 2 or 12
    USE_EXTRA,     // an argument after the port in a one-shot run
    USE_TWO_PORTS, // -P and a port argument
    USE_ALONE,     // -y, -q, --repeat without an action
    USE_WRITE_ONLY, // -n, -V, --all-bytes or --serial without -w
    USE_REPEAT_READ, // --repeat with -r: each chip would replace the last one's file
    USE_COUNT,       // --count without a whole number of chips, at least 1
    USE_SERIAL,      // --serial that is not ADDR:START[:STEP[:BYTES[:ORDER]]]
    USE_REPEAT_ONLY, // --count without --repeat
    USE_SERIAL_ONLY, // --serial-file or --serial-over without --serial
    USE_STDIN_REPEAT // - (standard input) as -w's or -c's file with --repeat
};

// --serial ADDR:START[:STEP[:BYTES[:ORDER]]]: a number written into the -w
// image of each chip, the next one for each chip that passed.
struct serial_plan {
    BIGINT addr;    // where in the image
    BIGINT start;   // the first chip's
    BIGINT step;    // added once a chip passed (1)
    int bytes;      // 1 to 4 (2)
    BOOLEAN little; // ORDER little: the lowest byte first (big)
};

struct args {
    int run;             // RUN_*
    const char *port;    // the -P value or the port argument, 0 when none
    const char *part;    // the -p value as given, 0 when none
    unsigned actions;    // ACT_* bits
    const char *rfile;   // -r
    const char *wfile;   // -w
    const char *cfile;   // -c
    int lbits;           // -l: bit 0 lock bit 1, bit 1 lock bit 2
    BOOLEAN no_check;    // -y: run whatever the signature says
    BOOLEAN quiet;       // -q: errors only
    BOOLEAN no_erase;    // -n: -w without its erase
    BOOLEAN no_verify;   // -V: -w without its verify
    BOOLEAN all_bytes;   // --all-bytes: -w writes the 0xFF bytes too
    BOOLEAN repeat;      // --repeat: one chip after another
    const char *log;     // --log FILE: one record per chip, appended
    unsigned count;      // --count N: --repeat ends after N chips that passed; 0: none
    BOOLEAN serial;      // --serial: plan holds it
    struct serial_plan plan;
    const char *serial_file; // --serial-file FILE: the next serial, kept across runs
    BOOLEAN serial_over; // --serial-over: the serial may cover bytes the image uses
    int why;             // RUN_USAGE: USE_*
    const char *what;    // the option or argument it concerns
};

// Reads argv[1..argc-1] into *a. Pure: nothing printed, nothing kept.
//
// Help and version win over everything else on the line. An action makes
// the run a one-shot run, where every argument must make sense. Without
// one the menu keeps its old rule: the first argument that is not one of
// the options above is the port argument (so `chipburn --HELP` or `chipburn
// x1` still name a port by their first digit 1 or 2, or fall back to LPT1),
// and the arguments after it are not looked at.
void parse_args(int argc, char *const *argv, struct args *a);

// What a usage error USE_* says: a format with one %s, the argument it
// concerns ("opzione sconosciuta: %s").
const char *usage_reason(int why);

#endif
