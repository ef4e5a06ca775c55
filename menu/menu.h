// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, the menu loop and shut-down.
#ifndef CHIPBURN_MENU_H
#define CHIPBURN_MENU_H

#include "../device/device.h"
#include "../image/pages.h"
#include "../platform/types.h"

struct part;
struct progress;

// The longest file name L and S take. On Linux it is as long as the system
// allows a path; DOS names are 8.3 names with a short path, and the DOS
// program is built freestanding.
#if __STDC_HOSTED__
#include <limits.h>
#define FNAME_MAX (PATH_MAX - 1)
#else
#define FNAME_MAX 19
#endif

enum {
    FNAME_SIZE = FNAME_MAX + 1, // file names and the NUL
    // Menu answers, of which only the first character counts, and the typed
    // file name before it is taken: one character more than a name may have,
    // so that a longer one is seen.
    ANSWER_SIZE = FNAME_SIZE + 1 > 128 ? FNAME_SIZE + 1 : 128
};

// What lives for the whole run; owned by main, passed by pointer.
struct session {
    const struct part *part; // the chip in the socket: its size and names
    BYTE *pgmdata; // image buffer, CODE_MAX bytes, part->size of them used
    BYTE *control; // control shadow
    BYTE *data;    // data shadow (the function latch)
    char *fname;   // FNAME_SIZE characters
    char *answer;  // ANSWER_SIZE characters
};

// What a chip operation found, for the texts that follow it.
struct outcome {
    BOOLEAN ok;      // verify, blank: the chip passed
    int long_pulses; // program: pulses measured over 110 us
};

// One command of the menu: its letter (small), its line in the menu and
// the help, and its steps, each optional: before shows and asks what comes
// before the chip is driven (FALSE ends the command there); run is the chip
// operation; after writes what it found and returns TRUE when the command
// ends with the Enter wait. drives: run drives the adapter, and the console
// then holds back, never blocking, what does not go out at once, since a
// terminal or a pipe that stops reading must not hold the chip away from
// idle.
struct command {
    char letter;
    const char *text;
    BOOLEAN (*before)(struct session *s);
    void (*run)(struct session *s, struct outcome *o);
    BOOLEAN (*after)(struct session *s, const struct outcome *o);
    BOOLEAN drives;
};

[[noreturn]] void menu(struct session *s);
// The shut-down sequence. status 0 is command X, with its key wait; any
// other status leaves at once, without waiting for a key.
[[noreturn]] void quit(int status);

// The menu's commands, one line each ("Cancella il Chip\tC", ...).
void list_commands(void);

// menu/show.cpp: what the operator sees of the chip operations' results.
// V's list of differences, paged, as verify reports them to vs.
struct mismatch_list {
    struct pages pg;
    BOOLEAN any; // the screen was cleared for the first
};
void show_mismatches(struct verify_sink *vs, struct mismatch_list *ml);
// J's three lines.
void show_signature(const BYTE *sig);
// After them, one more line when sig is that of another part than chosen:
// that part and the option that selects it.
void show_sibling(const BYTE *sig, const struct part *chosen);
// P's line before the first byte and its progress line, as program reports.
void show_progress(struct progress_sink *ps, struct progress *bar, WORD size);
// Where a text goes: con_printf (the screen) or con_error.
typedef void (*say_fn)(const char *fmt, ...);
// After P's done text: a warning when n pulses were too long.
void show_long_pulses(int n, say_fn say);
// Where and why an Intel HEX file was refused, after the error text.
struct hex_fault;
void hex_fault_line(const struct hex_fault *f, WORD size, say_fn say);

// The texts of the informational arguments: info(RUN_HELP, part) or
// info(RUN_VERSION, part) (see args.h), on standard output.
void info(int what, const struct part *part);
// The usage, on the error stream, after a usage error.
void usage(void);
// An unknown -p name, on the error stream: one line with the known parts.
void unknown_part(const char *name);

// Exit statuses of the command line and of the one-shot run.
enum {
    EXIT_DIFFER = 4, // a verify or blank check found differences
    EXIT_CHIP = 5,   // no chip, or the wrong one
    EXIT_FILE = 6,   // a file could not be read, is the wrong size, or could not be written
    EXIT_USAGE = 64  // a usage error
};

#endif
