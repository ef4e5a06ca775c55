// SPDX-License-Identifier: GPL-2.0-or-later
// The status line under DOS: shown only when standard output is the
// console, rewritten in place with a carriage return and blanks over what
// a longer line left. DOS has no erase-line, so erasing is a carriage
// return, blanks and a carriage return.
#include "dos.h"
#include "../platform.h"

#include <string.h>

enum {
    BIOS_SEG = 0x0040,
    BIOS_COLS = 0x004A, // word: columns of the text screen
    DEV_CHAR = 0x80,    // IOCTL device information: a character device
    DEV_CONOUT = 0x02   // ... and it is the console output
};

static WORD shown; // length of the status line on screen

int con_tty(void)
{
    struct dosregs r = { 0x4400, STDOUT, 0, 0 }; // IOCTL: device information
    if (int21(&r) || !(r.dx & DEV_CHAR) || !(r.dx & DEV_CONOUT))
        return 0; // redirected to a file or another device
    WORD cols = peekw(BIOS_SEG, BIOS_COLS);
    return cols == 0 || cols > 256 ? 80 : cols;
}

static void blanks(WORD n)
{
    static const char SPACES[] = "                ";
    while (n) {
        WORD k = n < sizeof SPACES - 1 ? n : (WORD)(sizeof SPACES - 1);
        con_puts(SPACES + (sizeof SPACES - 1 - k));
        n -= k;
    }
}

void con_status(const char *s)
{
    WORD len = (WORD)strlen(s);
    con_puts("\r");
    con_puts(s);
    if (shown > len) {
        blanks(shown - len);
        if (len == 0)
            con_puts("\r"); // erased: the cursor at the start of the line
    }
    shown = len;
}
