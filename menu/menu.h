// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up, the menu loop and shut-down.
#ifndef CHIPBURN_MENU_H
#define CHIPBURN_MENU_H

#include "../platform/types.h"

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
    BYTE *pgmdata; // image buffer, 2048 bytes
    BYTE *control; // control shadow
    BYTE *data;    // data shadow (the function latch)
    char *fname;   // FNAME_SIZE characters
    char *answer;  // ANSWER_SIZE characters
};

[[noreturn]] void menu(struct session *s);
// The shut-down sequence. status 0 is command X, with its key wait; any
// other status leaves at once, without waiting for a key.
[[noreturn]] void shutdown(int status);

// The menu's commands, one line each ("Cancella il Chip\tC", ...).
void list_commands(void);

// The texts of the informational arguments: info(RUN_HELP) or
// info(RUN_VERSION) (see args.h), on standard output.
void info(int what);
// The usage, on the error stream, after a usage error.
void usage(void);

// Exit statuses of the command line and of the one-shot run.
enum {
    EXIT_DIFFER = 4, // a verify or blank check found differences
    EXIT_CHIP = 5,   // no chip, or the wrong one
    EXIT_FILE = 6,   // a file could not be read, is the wrong size, or could not be written
    EXIT_USAGE = 64  // a usage error
};

#endif
