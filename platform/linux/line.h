// SPDX-License-Identifier: GPL-2.0-or-later
// What one line of input is: the bytes up to a LF, the LF itself not kept,
// what does not fit the buffer dropped (the line is consumed whole), and a
// CR before the LF dropped (a line of a DOS-style script file). The Linux
// console reads its lines through it, and the fuzz target too.
#ifndef CHIPBURN_LINUX_LINE_H
#define CHIPBURN_LINUX_LINE_H

#include <stddef.h>

struct line_in {
    char *buf;
    int size; // of buf, the NUL included
    int len;  // kept so far
};

void line_begin(struct line_in *l, char *buf, int size);
// Takes from p[0..n) up to and including the first LF; returns how many
// bytes it took. *ended tells whether a LF was among them.
size_t line_take(struct line_in *l, const unsigned char *p, size_t n, int *ended);
// Ends the line in buf with its NUL, without a last CR.
void line_end(struct line_in *l);

#endif
