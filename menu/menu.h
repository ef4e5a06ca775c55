// Start-up, the menu loop and shut-down.
#ifndef CHIPBURN_MENU_H
#define CHIPBURN_MENU_H

#include "../platform/types.h"

enum {
    FNAME_SIZE = 20,  // file names: at most 19 characters and the NUL
    ANSWER_SIZE = 128 // menu answers; only the first character counts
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
