// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line of programming. It reads the tick clock's last sample
// (the port's tcount) and never takes one itself, so the waits and their
// samples stay exactly as they are without it.
#include "progress.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

enum {
    BAR_WIDTH = 20,
    // The waits of one byte in ticks: the estimate before any byte is done.
    BYTE_TICKS = T_100US + T_100US + T_3MS + T_1MS + T_100US,
    TICKS_PER_TENTH = TICK_HZ / 10 // truncated: 119318
};

// v in decimal, right-aligned in at least width characters.
static char *put_num(char *p, BIGINT v, int width)
{
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (width-- > n)
        *p++ = ' ';
    while (n)
        *p++ = tmp[--n];
    return p;
}

static char *put_str(char *p, const char *s)
{
    while (*s)
        *p++ = *s++;
    return p;
}

// Ticks as seconds with one decimal, Italian style ("8,8 s").
static char *put_seconds(char *p, BIGINT ticks)
{
    BIGINT tenths = ticks / TICKS_PER_TENTH;
    p = put_num(p, tenths / 10, 3);
    *p++ = ',';
    p = put_num(p, tenths % 10, 1);
    return put_str(p, " s");
}

int progress_text(char *line, WORD done, WORD size, BIGINT elapsed, int bar)
{
    WORD left = (WORD)(size - done);
    // Ticks per byte so far (before any: the waits of one), times the
    // bytes left, held at the clock's range on a machine that slow.
    BIGINT per = done ? elapsed / done : (BIGINT)BYTE_TICKS;
    BIGINT rest = left && per > 0xFFFFFFFFu / left ? 0xFFFFFFFFu : per * left;
    char *p = put_num(line, done, 4);
    *p++ = '/';
    p = put_num(p, size, 1);
    if (bar > 0) {
        int full = (int)((BIGINT)done * bar / size);
        p = put_str(p, " [");
        for (int i = 0; i < bar; i++)
            *p++ = i < full ? '#' : '.';
        *p++ = ']';
    }
    *p++ = ' ';
    p = put_num(p, (BIGINT)done * 100 / size, 3);
    p = put_str(p, "% ");
    p = put_seconds(p, elapsed);
    p = put_str(p, ", mancano ");
    p = put_seconds(p, rest);
    *p = 0;
    return (int)(p - line);
}

static void show(struct progress *p, WORD done)
{
    progress_text(p->line, done, p->size, *p->tcount - p->start, p->bar);
    con_status(p->line);
}

void progress_start(struct progress *p, WORD size)
{
    p->size = size;
    p->cols = con_tty();
    p->bar = BAR_WIDTH;
    p->start = *p->tcount;
    // The longest line must stay short of the last column, or the terminal
    // would wrap it and the carriage return would no longer reach its
    // start: without the bar if need be, else no line at all.
    // (One byte after the longest time: both times at their widest.)
    if (progress_text(p->line, 1, size, 0xFFFFFFFFu, p->bar) >= p->cols)
        p->bar = 0;
    if (progress_text(p->line, 1, size, 0xFFFFFFFFu, p->bar) >= p->cols)
        p->cols = 0;
    if (p->cols)
        show(p, 0);
}

void progress_step(struct progress *p, WORD done)
{
    if (p->cols && done % PROGRESS_EVERY == 0 && done < p->size)
        show(p, done);
}

void progress_end(struct progress *p)
{
    if (p->cols)
        con_status("");
}
