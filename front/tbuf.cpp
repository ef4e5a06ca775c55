// SPDX-License-Identifier: GPL-2.0-or-later
// Text built into a fixed buffer.
#include "tbuf.h"

// Appends text to a caller's buffer, every character going through put, which keeps the NUL in
// place and sets full once something is dropped. tb_start must come first, with room for at least
// the NUL.
void tb_start(struct tbuf *b, char *s, int size)
{
    b->s = s;
    b->len = 0;
    b->size = size;
    b->full = FALSE;
    s[0] = 0;
}

static void put(struct tbuf *b, char c)
{
    // One byte is kept for the NUL: a size of 4 holds three characters.
    if (b->len + 1 >= b->size) {
        b->full = TRUE;
        return;
    }
    b->s[b->len++] = c;
    b->s[b->len] = 0;
}

void tb_str(struct tbuf *b, const char *text)
{
    while (*text)
        put(b, *text++);
}

void tb_dec(struct tbuf *b, BIGINT v, int width)
{
    char tmp[12];
    int n = 0;
    // Digits come out last first, 305 as 5, 0, 3; zero still gives one.
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (width-- > n)
        put(b, ' ');
    while (n)
        put(b, tmp[--n]);
}

void tb_hex(struct tbuf *b, BIGINT v, int digits)
{
    static const char HEX[] = "0123456789ABCDEF";
    while (digits-- > 0)
        put(b, HEX[(v >> (4 * digits)) & 15]);
}

void tb_json(struct tbuf *b, const char *text)
{
    put(b, '"');
    for (; *text; text++) {
        // Unsigned, so that bytes from 0x80 up don't test as below 0x20.
        unsigned char c = (unsigned char)*text;
        if (c == '"' || c == '\\') {
            put(b, '\\');
            put(b, (char)c);
        } else if (c < 0x20) {
            tb_str(b, "\\u00");
            tb_hex(b, c, 2);
        } else {
            put(b, (char)c);
        }
    }
    put(b, '"');
}
