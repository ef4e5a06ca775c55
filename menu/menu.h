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

// Informational arguments: what info_arg finds in argv[1], and info, which
// prints the text for it (help or version).
enum { INFO_NONE, INFO_HELP, INFO_VERSION };
int info_arg(const char *arg);
void info(int what);

#endif
