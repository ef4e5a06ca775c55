// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's status line on Linux: whether standard output is a
// terminal, how wide it is, and one line rewritten in place (carriage
// return, the text, erase to the end of the line). The text goes out
// through the console's own output, so it keeps its place among the rest.
#include "../platform.h"
#include "linux.h"

#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

enum { DEFAULT_COLS = 80, STATUS_MAX = 256 };

int con_tty(void)
{
    if (!isatty(1))
        return 0;
    struct winsize ws;
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0)
        return DEFAULT_COLS; // a terminal that does not tell its size
    return ws.ws_col;
}

void con_status(const char *s)
{
    char line[STATUS_MAX];
    snprintf(line, sizeof line, "\r%s\033[K", s);
    con_puts(line);
    // A line without a line end would wait for the next one: send it now.
    // During P that never waits (con_nowait); what the terminal does not
    // take goes out once the operation is over.
    out_send();
}
