// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line of programming. It reads the tick clock's last sample
// (the port's tcount) and never takes one itself, so the waits and their
// samples stay exactly as they are without it.
#include "progress.h"
#include "../platform/msg.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

enum {
    BAR_WIDTH = 20,
    // The waits of one byte in ticks: the estimate before any byte is done.
    BYTE_TICKS = T_100US + T_100US + T_3MS + T_1MS + T_100US,
    TICKS_PER_TENTH = TICK_HZ / 10 // truncated: 119318
};

// Where the line is made: at most PROGRESS_LINE - 1 characters and its
// NUL; cut is set when more did not fit.
struct out {
    char *p, *end;
    BOOLEAN cut;
};

static void put(struct out *o, char c)
{
    if (o->p < o->end)
        *o->p++ = c;
    else
        o->cut = TRUE;
}

// v in decimal, right-aligned in at least width characters.
static void put_num(struct out *o, BIGINT v, int width)
{
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (width-- > n)
        put(o, ' ');
    while (n)
        put(o, tmp[--n]);
}

static void put_str(struct out *o, const char *s)
{
    while (*s)
        put(o, *s++);
}

// Ticks as seconds with one decimal ("8,8 s" in Italian).
static void put_seconds(struct out *o, BIGINT ticks, char point)
{
    BIGINT tenths = ticks / TICKS_PER_TENTH;
    put_num(o, tenths / 10, 3);
    put(o, point);
    put_num(o, tenths % 10, 1);
    put_str(o, " s");
}

// The template of the times with its two "%s" (and "%%" for a '%'): the
// time gone, then the time left.
static void put_times(struct out *o, const char *t, BIGINT gone, BIGINT left, char point)
{
    int n = 0;
    for (; *t; t++) {
        if (t[0] == '%' && t[1] == 's') {
            if (n < 2)
                put_seconds(o, n == 0 ? gone : left, point);
            n++;
            t++;
        } else if (t[0] == '%' && t[1] == '%') {
            put(o, '%');
            t++;
        } else {
            put(o, *t);
        }
    }
}

void progress_words(struct progress_words *w)
{
    /* TRANSLATORS: the progress line's times during P, after the bytes, the
       bar and the percentage: the first %s is the time gone, the second the
       time left (each "  8,8 s"); both, in this order. */
    w->times = _("%s, mancano %s");
    /* TRANSLATORS: the decimal mark of the progress line's seconds
       ("8,8 s"): one character. */
    const char *point = _(",");
    w->point = point[0] && !point[1] ? point[0] : ',';
}

int progress_text(char *line, WORD done, WORD size, BIGINT elapsed, int bar,
                  const struct progress_words *w)
{
    struct out o = { line, line + PROGRESS_LINE - 1, FALSE };
    WORD left = (WORD)(size - done);
    // Ticks per byte so far (before any: the waits of one), times the
    // bytes left, held at the clock's range on a machine that slow.
    BIGINT per = done ? elapsed / done : (BIGINT)BYTE_TICKS;
    BIGINT rest = left && per > 0xFFFFFFFFu / left ? 0xFFFFFFFFu : per * left;
    put_num(&o, done, 4);
    put(&o, '/');
    put_num(&o, size, 1);
    if (bar > 0) {
        int full = (int)((BIGINT)done * bar / size);
        put_str(&o, " [");
        for (int i = 0; i < bar; i++)
            put(&o, i < full ? '#' : '.');
        put(&o, ']');
    }
    put(&o, ' ');
    put_num(&o, (BIGINT)done * 100 / size, 3);
    put_str(&o, "% ");
    put_times(&o, w->times, elapsed, rest, w->point);
    *o.p = 0;
    return o.cut ? PROGRESS_LINE : (int)(o.p - line);
}

static void show(struct progress *p, WORD done)
{
    progress_text(p->line, done, p->size, *p->tcount - p->start, p->bar, &p->words);
    con_status(p->line);
}

void progress_ready(struct progress *p, const BIGINT *tcount)
{
    p->tcount = tcount;
    progress_words(&p->words);
}

// Whether the longest line of size bytes, bar characters wide, fits the
// buffer and the terminal's cols short of the last column.
static BOOLEAN fits(struct progress *p, WORD size, int bar)
{
    int n = progress_text(p->line, 1, size, 0xFFFFFFFFu, bar, &p->words);
    return n < PROGRESS_LINE && n < p->cols ? TRUE : FALSE;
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
    if (!fits(p, size, p->bar))
        p->bar = 0;
    if (!fits(p, size, p->bar))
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
