// The terminal's status line on Linux: whether standard output is a
// terminal, how wide it is, and one line rewritten in place (carriage
// return, the text, erase to the end of the line). The text goes out
// through the console's own output, so it keeps its place among the rest.
#include "../platform.h"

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
    // A line without a newline stays in a line-buffered stream: push it
    // now. Should the terminal not take it, this update is lost and the
    // stream's error cleared, so that the output after it still goes out.
    if (fflush(stdout) != 0)
        clearerr(stdout);
}
