// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmark's terminal: by default there is none (con_tty is 0, as for
// a pipe); tty_attach makes a pseudo-terminal's slave standard output for
// the status line, written as chipburn writes it on Linux (carriage
// return, text, erase to the end of the line, straight out).
#include "progress.h"
#include "../platform/platform.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int tty_fd = -1;
static unsigned long lost; // updates the terminal did not take whole
static unsigned long updates;

void tty_attach(int fd)
{
    tty_fd = fd;
    lost = 0;
    updates = 0;
}

unsigned long tty_updates(void)
{
    return updates;
}

unsigned long tty_lost(void)
{
    return lost;
}

int con_tty(void)
{
    return tty_fd >= 0 ? 80 : 0;
}

void con_status(const char *s)
{
    if (tty_fd < 0)
        return;
    char line[256];
    int n = snprintf(line, sizeof line, "\r%s\033[K", s);
    updates++;
    if (write(tty_fd, line, (size_t)n) != n)
        lost++;
}
