// SPDX-License-Identifier: GPL-2.0-or-later
// The adapter contract (adapter.txt, built in as contract_text.h): a row by
// name expanded into the port accesses it stands for, each with the waits
// made after it. Shared by the core and device tests and the benchmark;
// plain C-style C++, no allocation.
#ifndef CHIPBURN_TEST_CONTRACT_H
#define CHIPBURN_TEST_CONTRACT_H

#include "../../platform/types.h"
#include "contract_text.h"

#include <stdio.h>
#include <string.h>

enum {
    CONTRACT_WAITS = 4,  // waits after one access, at most
    CONTRACT_DEPTH = 8,  // rows within rows, at most
    CONTRACT_NAME = 32,  // a row name's length, its end included
    CONTRACT_STEPS = 24000, // room for any row: program(4096) has 5 accesses a
                            // byte and some 20 more
    CONTRACT_ANY = -1,   // value of a read, and of D** without an image
    CONTRACT_IMAGE = 4096 // the bytes an image given to a row holds: the largest part's
};

struct contract_step {
    char rw;  // 'W' or 'R'
    char reg; // 'C' control, 'D' data
    int value; // written value 0..255, or CONTRACT_ANY
    int nwaits;
    BIGINT wait[CONTRACT_WAITS]; // made after the access, in ticks
};

// One expansion under way.
struct contract_run {
    const char *text;
    const BYTE *image; // what D** writes, one byte each; or 0
    struct contract_step *step;
    int max, n, nimage;
    char *err;
    size_t errsize;
};

static inline int contract_fail(struct contract_run *r, const char *what, const char *at, size_t len)
{
    snprintf(r->err, r->errsize, "%s: \"%.*s\"", what, (int)len, at);
    return -1;
}

static inline int contract_hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static inline int contract_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The line after p's line, or the text's end.
static inline const char *contract_next_line(const char *p)
{
    const char *nl = strchr(p, '\n');
    return nl ? nl + 1 : p + strlen(p);
}

// A row starts at a line that begins with neither a blank nor '#', with
// its name: the length of that name, or 0 where no row starts.
static inline size_t contract_row_name(const char *line)
{
    if (!*line || *line == '\n' || contract_space(*line) || *line == '#')
        return 0;
    size_t n = 0;
    while (line[n] && line[n] != '\n' && !contract_space(line[n]))
        n++;
    return n;
}

// The items of row `name` lie in [*begin, *end). 0, or -1 if there is no
// such row.
static inline int contract_find(const char *text, const char *name, size_t len, const char **begin,
                                const char **end)
{
    for (const char *line = text; *line; line = contract_next_line(line)) {
        size_t n = contract_row_name(line);
        if (n == 0 || n != len || memcmp(line, name, len) != 0)
            continue;
        *begin = line + n;
        const char *p = contract_next_line(line);
        while (*p && contract_space(*p))
            p = contract_next_line(p);
        *end = p;
        return 0;
    }
    return -1;
}

// Waits "n+n+..." in [p, e) after the last access.
static inline int contract_waits(struct contract_run *r, const char *p, const char *e, int empty_ok)
{
    if (r->n == 0)
        return contract_fail(r, "a wait before any access", p, e - p);
    if (p == e && empty_ok)
        return 0;
    struct contract_step *s = &r->step[r->n - 1];
    const char *start = p;
    for (;;) {
        BIGINT v = 0;
        const char *digits = p;
        while (p < e && *p >= '0' && *p <= '9')
            v = v * 10 + (BIGINT)(*p++ - '0');
        if (p == digits || p - digits > 9)
            return contract_fail(r, "not a wait in ticks", start, e - start);
        if (s->nwaits == CONTRACT_WAITS)
            return contract_fail(r, "too many waits after one access", start, e - start);
        s->wait[s->nwaits++] = v;
        if (p == e)
            return 0;
        if (*p++ != '+')
            return contract_fail(r, "not a wait in ticks", start, e - start);
    }
}

static inline int contract_access(struct contract_run *r, const char *p, const char *e)
{
    const char *colon = (const char *)memchr(p, ':', e - p);
    const char *a_end = colon ? colon : e;
    struct contract_step s;
    memset(&s, 0, sizeof s);
    if (a_end - p == 1 && p[0] == 'R') {
        s.rw = 'R';
        s.reg = 'D';
        s.value = CONTRACT_ANY;
    } else if (a_end - p == 3 && p[0] == 'D' && p[1] == '*' && p[2] == '*') {
        s.rw = 'W';
        s.reg = 'D';
        s.value = CONTRACT_ANY;
        if (r->image) {
            if (r->nimage == CONTRACT_IMAGE)
                return contract_fail(r, "more image bytes than the image holds", p, e - p);
            s.value = r->image[r->nimage];
        }
        r->nimage++;
    } else if (a_end - p == 3 && (p[0] == 'C' || p[0] == 'D') && contract_hex(p[1]) >= 0 &&
               contract_hex(p[2]) >= 0) {
        s.rw = 'W';
        s.reg = p[0];
        s.value = contract_hex(p[1]) * 16 + contract_hex(p[2]);
    } else {
        return contract_fail(r, "not an access", p, e - p);
    }
    if (r->n == r->max)
        return contract_fail(r, "more accesses than room for them, at", p, e - p);
    r->step[r->n++] = s;
    return colon ? contract_waits(r, colon + 1, e, 1) : 0;
}

static inline int contract_row(struct contract_run *r, const char *name, size_t len, int depth);

// One item in [p, e).
static inline int contract_item(struct contract_run *r, const char *p, const char *e, int depth)
{
    if (*p == '+')
        return contract_waits(r, p + 1, e, 0);
    if ((*p == 'R' && (e - p == 1 || p[1] == ':')) ||
        ((*p == 'C' || *p == 'D') && e - p >= 3 && (e - p == 3 || p[3] == ':')))
        return contract_access(r, p, e);
    long count = 1;
    const char *star = (const char *)memchr(p, '*', e - p);
    if (star && *p >= '0' && *p <= '9') {
        count = 0;
        for (const char *d = p; d < star; d++) {
            if (*d < '0' || *d > '9' || count > 100000)
                return contract_fail(r, "not a count", p, e - p);
            count = count * 10 + (*d - '0');
        }
        p = star + 1;
    }
    for (long i = 0; i < count; i++)
        if (contract_row(r, p, e - p, depth + 1) != 0)
            return -1;
    return 0;
}

static inline int contract_row(struct contract_run *r, const char *name, size_t len, int depth)
{
    const char *p, *end;
    if (depth > CONTRACT_DEPTH)
        return contract_fail(r, "rows nested too deep (a row within itself?)", name, len);
    if (contract_find(r->text, name, len, &p, &end) != 0)
        return contract_fail(r, "no such row", name, len);
    while (p < end) {
        if (contract_space(*p) || *p == '\n') {
            p++;
        } else if (*p == '#') {
            while (p < end && *p != '\n')
                p++;
        } else {
            const char *e = p;
            while (e < end && !contract_space(*e) && *e != '\n')
                e++;
            if (contract_item(r, p, e, depth) != 0)
                return -1;
            p = e;
        }
    }
    return 0;
}

// Expands row `name` of `text` into step[0..max). image: the bytes D**
// writes, or 0 to leave their values CONTRACT_ANY. Returns the number of
// accesses, or -1 with the reason in err.
static inline int contract_expand_text(const char *text, const char *name, const BYTE *image,
                                       struct contract_step *step, int max, char *err,
                                       size_t errsize)
{
    struct contract_run r = { text, image, step, max, 0, 0, err, errsize };
    if (errsize)
        err[0] = 0;
    if (contract_row(&r, name, strlen(name), 0) != 0)
        return -1;
    return r.n;
}

// The same from the built-in table, adapter.txt.
static inline int contract_expand(const char *name, const BYTE *image, struct contract_step *step,
                                  int max, char *err, size_t errsize)
{
    return contract_expand_text(CONTRACT_TEXT, name, image, step, max, err, errsize);
}

// The names of the rows of `text`, in order, into names[0..max). Returns
// how many there are (also beyond max).
static inline int contract_names(const char *text, char (*names)[CONTRACT_NAME], int max)
{
    int n = 0;
    for (const char *line = text; *line; line = contract_next_line(line)) {
        size_t len = contract_row_name(line);
        if (len == 0)
            continue;
        if (n < max)
            snprintf(names[n], CONTRACT_NAME, "%.*s", (int)len, line);
        n++;
    }
    return n;
}

static inline BIGINT contract_after(const struct contract_step *s)
{
    BIGINT sum = 0;
    for (int i = 0; i < s->nwaits; i++)
        sum += s->wait[i];
    return sum;
}

// The sum of all waits: the lower bound of the whole sequence, in ticks.
static inline unsigned long long contract_ticks(const struct contract_step *s, int n)
{
    unsigned long long sum = 0;
    for (int i = 0; i < n; i++)
        sum += contract_after(&s[i]);
    return sum;
}

static inline int contract_nwaits(const struct contract_step *s, int n)
{
    int sum = 0;
    for (int i = 0; i < n; i++)
        sum += s[i].nwaits;
    return sum;
}

#endif
