// SPDX-License-Identifier: GPL-2.0-or-later
// A quiet console for the benchmark: what the operations print goes into a
// buffer, so that no terminal write falls inside a measured wait. Keys and
// lines read as empty at once.
#include "console.h"
#include "../platform/platform.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char out[4096];
static size_t out_len;

const char *con_output(void)
{
    return out;
}

void con_output_clear(void)
{
    out_len = 0;
    out[0] = 0;
}

static void keep(const char *s)
{
    size_t n = strlen(s);
    if (n > sizeof out - 1 - out_len)
        n = sizeof out - 1 - out_len;
    memcpy(out + out_len, s, n);
    out_len += n;
    out[out_len] = 0;
}

void con_nowait(int on)
{
    (void)on; // everything is kept in the buffer anyway
}

void con_color(int bg)
{
    (void)bg;
}

void con_clear(void)
{
    keep("<clear>");
}

void con_puts(const char *s)
{
    keep(s);
}

void con_line(const char *s)
{
    keep(s);
    keep("\n");
}

void con_printf(const char *fmt, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    keep(line);
}

// The errors of the shared texts go where the benchmark's own do.
void con_error(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
}

const char *sys_strerror(int err)
{
    return strerror(err);
}

int con_getline(char *buf, int size)
{
    if (size > 0)
        buf[0] = 0;
    return 0;
}

int con_key(void)
{
    return 0;
}

int sys_stop(void)
{
    return 0;
}

void sys_exit(int status)
{
    exit(status);
}
