// SPDX-License-Identifier: GPL-2.0-or-later
// One line of input out of what the reads bring.
#include "line.h"

#include <string.h>

void line_begin(struct line_in *l, char *buf, int size)
{
    l->buf = buf;
    l->size = size;
    l->len = 0;
    buf[0] = 0;
}

size_t line_take(struct line_in *l, const unsigned char *p, size_t n, int *ended)
{
    const unsigned char *nl = (const unsigned char *)memchr(p, '\n', n);
    size_t take = nl ? (size_t)(nl - p) : n;
    size_t fits = (size_t)(l->size - 1 - l->len);
    size_t k = take < fits ? take : fits;
    memcpy(l->buf + l->len, p, k);
    l->len += (int)k;
    *ended = nl != 0;
    return take + (nl ? 1 : 0);
}

void line_end(struct line_in *l)
{
    if (l->len > 0 && l->buf[l->len - 1] == '\r')
        l->len--;
    l->buf[l->len] = 0;
}
