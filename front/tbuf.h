// SPDX-License-Identifier: GPL-2.0-or-later
// Text built into a fixed buffer without the C library: for lines a front
// end writes to a file (the production record), on every platform.
#ifndef CHIPBURN_FRONT_TBUF_H
#define CHIPBURN_FRONT_TBUF_H

#include "../platform/types.h"

struct tbuf {
    char *s;  // the text, always NUL-terminated
    int len;
    int size; // of s
    BOOLEAN full; // something did not fit (and was cut)
};

void tb_start(struct tbuf *b, char *s, int size);
void tb_str(struct tbuf *b, const char *text);
// v in decimal, right-aligned in at least width characters.
void tb_dec(struct tbuf *b, BIGINT v, int width);
// v as digits hexadecimal digits, in capitals.
void tb_hex(struct tbuf *b, BIGINT v, int digits);
// text as a JSON string: in quotes, with '"', '\' and control characters
// escaped (bytes of 0x80 and over pass as they are).
void tb_json(struct tbuf *b, const char *text);

#endif
