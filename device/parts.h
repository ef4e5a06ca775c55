// SPDX-License-Identifier: GPL-2.0-or-later
// The chips chipburn knows: one row per part. Everything that depends on
// the part (the size of every loop, the Intel HEX range, the dump, the
// progress line, the menu's title and help) takes it from the active row;
// nothing else in the core knows a size or a name.
#ifndef CHIPBURN_DEVICE_PARTS_H
#define CHIPBURN_DEVICE_PARTS_H

#include "../platform/types.h"

struct part {
    const char *name;  // "AT89C2051": what the part is called, and chosen by
    const char *title; // "89C2051": what the menu's title and help show
    WORD size;         // code memory in bytes, addresses 0 to size - 1
    BYTE sig[2];       // the first two signature bytes
};

enum {
    CODE_MAX = 4096 // the largest row's size: the image buffer main owns
};

extern const struct part parts[];
extern const int nparts;

// The part that is chosen when none is named: the AT89C2051.
const struct part *default_part(void);
// The row named name, in any case, with or without its "AT"; 0 when none.
const struct part *find_part(const char *name);
// The row whose signature begins with sig[0], sig[1]; 0 when none.
const struct part *part_by_signature(const BYTE *sig);

enum { PART_OPTION = 16 };
// p's name as -p is usually given it, in small letters ("at89c4051"),
// into option (PART_OPTION characters).
void part_option(const struct part *p, char *option);

#endif
