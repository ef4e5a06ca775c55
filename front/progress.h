// SPDX-License-Identifier: GPL-2.0-or-later
// The progress line of programming on a terminal: one line under the
// front end's own line, rewritten in place between two bytes, with the
// bytes done, a bar, the percentage, the seconds gone and those left, and
// erased before the done text. Nothing at all when standard output is not
// a terminal. It reads the port clock's last sample and never takes one,
// so the waits and their samples stay exactly as they are without it.
#ifndef CHIPBURN_FRONT_PROGRESS_H
#define CHIPBURN_FRONT_PROGRESS_H

#include "../platform/types.h"

enum {
    PROGRESS_EVERY = 32, // bytes between two updates
    PROGRESS_LINE = 80   // room for the longest line and its end
};

// The line's words in the user's language, looked up before the chip is
// driven (progress_ready): the line itself is made between two bytes.
struct progress_words {
    const char *times; // the time gone, then the time left: "%s, mancano %s"
    char point;        // the seconds' decimal mark: ','
};

struct progress {
    const BIGINT *tcount; // the port clock's last sample (struct port)
    struct progress_words words;
    WORD size;    // the bytes P writes
    int cols;     // terminal width; 0: no progress line
    int bar;      // bar width in characters, 0: no bar
    BIGINT start; // tick clock when the first byte began
    char line[PROGRESS_LINE];
};

// The words of the line, in the user's language.
void progress_words(struct progress_words *w);

// The line for done bytes of size after elapsed ticks, bar characters wide
// (0: none), with the words w, into line (PROGRESS_LINE characters); its
// length, or PROGRESS_LINE when it had to be cut. Made without a C
// library, so that the DOS build has it too.
int progress_text(char *line, WORD done, WORD size, BIGINT elapsed, int bar,
                  const struct progress_words *w);

// Before the chip operation: the clock whose last sample the line reads,
// and the words.
void progress_ready(struct progress *p, const BIGINT *tcount);
// At the start of the byte loop of size bytes: finds the terminal and shows
// 0 bytes.
void progress_start(struct progress *p, WORD size);
// After byte done - 1 and its wait: a new line every PROGRESS_EVERY bytes.
void progress_step(struct progress *p, WORD done);
// After the byte loop: the line is erased, the cursor at its start.
void progress_end(struct progress *p);

#endif
