// SPDX-License-Identifier: GPL-2.0-or-later
// The menu: start-up with the port argument, the power-up dialogue, the
// loop of commands, the power-down dialogue.
#ifndef CHIPBURN_MENU_H
#define CHIPBURN_MENU_H

#include "pages.h"
#include "../device/device.h"
#include "../front/session.h"
#include "../platform/types.h"

#include "../front/progress.h"

struct part;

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

// The menu's run on s, whose port is not open yet: port_arg names it (0:
// none, the usage text and LPT1 after a key). Ends the process.
[[noreturn]] void menu_run(struct session *s, const char *port_arg);

// The menu's commands, one line each ("Cancella il Chip\tC", ...), in the
// user's language.
void list_commands(void);

// --- inside the menu -----------------------------------------------------------

// What the menu keeps for the whole run besides the session.
struct desk {
    struct session *s;
    char *fname;  // FNAME_SIZE characters
    char *answer; // ANSWER_SIZE characters
};

// What a chip operation found, for the texts that follow it.
struct outcome {
    int result;      // the operation's (CB_OK, CB_DIFFER)
    int long_pulses; // program: pulses measured over 110 us
};

// One command of the menu: its letter (small), its line in the menu and
// the help, and its steps, each optional: before shows and asks what comes
// before the chip is driven (FALSE ends the command there); run is the chip
// operation, which drives the adapter through on_chip (the console then
// holds back, never blocking, what does not go out at once); after writes
// what it found and returns TRUE when the command ends with the Enter
// wait. arg is the command's own (the lock bit of M and N).
struct command {
    char letter;
    const char *text;
    BOOLEAN (*before)(struct desk *d, const struct command *c);
    void (*run)(struct desk *d, const struct command *c, struct outcome *o);
    BOOLEAN (*after)(struct desk *d, const struct command *c, const struct outcome *o);
    int arg;
};

[[noreturn]] void menu(struct desk *d);
// The shut-down sequence. status 0 is command X, with its key wait; any
// other status leaves at once, without waiting for a key.
[[noreturn]] void quit(struct desk *d, int status);

// menu/show.cpp: what the operator sees of the chip operations' results.
// V's list of differences, paged, as verify reports them to vs.
// Every text that an operation's callbacks write is looked up before the
// operation: none while it drives the adapter.
struct mismatch_list {
    struct pages pg;
    BOOLEAN any; // the screen was cleared for the first
};
void show_mismatches(struct verify_sink *vs, struct mismatch_list *ml);
// J's lines: the three bytes, and one more when the signature is that of
// another part than chosen (that part and the option that selects it).
struct signature_lines {
    const char *byte;    // "signature byte %d:  %.2X\n"
    const char *sibling; // "Il Chip e' un %s, non un %s: scegli -p %s.\n"
};
void signature_words(struct signature_lines *w);
void show_signature(const struct signature_lines *w, const BYTE *sig);
void show_sibling(const struct signature_lines *w, const BYTE *sig, const struct part *chosen);
// P's line before the first byte and its progress line, as program reports.
// The clock is the port's whose samples the line reads.
struct program_view {
    struct progress bar;
    const char *text; // "Attendere... Sto programmando il Chip!\n"
};
void show_progress(struct progress_sink *ps, struct program_view *v, const struct port *clock);

// menu/dump.cpp: D, the buffer as hexadecimal, 16 bytes a line, 21 lines a page.
void dump(const BYTE *data, WORD size);

#endif
