// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line of P on a terminal: one line under "Attendere... Sto
// programmando il Chip!", rewritten in place between two bytes, with the
// bytes done, a bar, the percentage, the seconds gone and those left, and
// erased before the done text. Nothing at all when standard output is not
// a terminal.
#ifndef CHIPBURN_MENU_PROGRESS_H
#define CHIPBURN_MENU_PROGRESS_H

#include "../platform/types.h"

enum {
    PROGRESS_EVERY = 32, // bytes between two updates
    PROGRESS_LINE = 80   // room for the longest line and its end
};

struct progress {
    WORD size;    // the bytes P writes
    int cols;     // terminal width; 0: no progress line
    int bar;      // bar width in characters, 0: no bar
    BIGINT start; // tick clock when the first byte began
    char line[PROGRESS_LINE];
};

// The line for done bytes of size after elapsed ticks, bar characters wide
// (0: none), into line; its length. Made without a C library, so that the
// DOS build has it too.
int progress_text(char *line, WORD done, WORD size, BIGINT elapsed, int bar);

// At the start of the byte loop of size bytes: finds the terminal and shows
// 0 bytes.
void progress_start(struct progress *p, WORD size);
// After byte done - 1 and its wait: a new line every PROGRESS_EVERY bytes.
void progress_step(struct progress *p, WORD done);
// After the byte loop: the line is erased, the cursor at its start.
void progress_end(struct progress *p);

#endif
