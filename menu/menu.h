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
// After P's done text: a warning when n pulses were too long.
void show_long_pulses(int n);

// Informational arguments: what info_arg finds in argv[1], and info, which
// prints the text for it (help or version).
enum { INFO_NONE, INFO_HELP, INFO_VERSION };
int info_arg(const char *arg);
void info(int what, const struct part *part);

#endif
