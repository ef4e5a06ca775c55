// SPDX-License-Identifier: GPL-2.0-or-later
// The error stream on Linux: standard error, written at once, after what
// the console's output holds.
#include "../platform.h"
#include "linux.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// A line of an error: a text and, at most, a file name as long as a path.
enum { ERR_SIZE = 8192 };

void con_error(const char *fmt, ...)
{
    con_start();
    out_flush();
    static char buf[ERR_SIZE];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    size_t len = (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1;
    size_t done = 0;
    while (done < len) {
        ssize_t w = write(2, buf + done, len - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return; // nowhere left to tell it
        done += (size_t)w;
    }
}

const char *sys_strerror(int err)
{
    return strerror(err);
}
