// SPDX-License-Identifier: GPL-2.0-or-later
// Paged listings on the console: entries of a fixed width, so many a line
// and so many lines a page, with "Premi un tasto per continuare" and a key
// after each full page. D's dump and V's list of differences use it.
#ifndef CHIPBURN_MENU_PAGES_H
#define CHIPBURN_MENU_PAGES_H

#include "../platform/types.h"

struct pages {
    WORD per_line; // entries a line
    WORD per_page; // lines a page
    WORD nrec;     // entries on the current line
    WORD nlines;   // complete lines on the current page
    const char *prompt; // "\nPremi un tasto per continuare", looked up at the start
};

void pages_start(struct pages *pg, WORD per_line, WORD per_page);
// After one entry is written: a full line gets its "\n", a full page its
// prompt, key and clear. TRUE when a page ended here.
BOOLEAN pages_entry(struct pages *pg);
// The prompt, one key (ignored) and a cleared screen.
void key_prompt(const struct pages *pg);

#endif
