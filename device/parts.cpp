// SPDX-License-Identifier: GPL-2.0-or-later
// The table of chips.
#include "parts.h"
#include "device.h"

// The AT89C2051 and its siblings in the same socket, programmed the same
// way: only the code memory and the second signature byte differ.
const struct part parts[] = {
    { "AT89C1051", "89C1051", 1024, { 0x1E, 0x11 } },
    { "AT89C2051", "89C2051", 2048, { 0x1E, 0x21 } },
    { "AT89C4051", "89C4051", 4096, { 0x1E, 0x41 } },
};

const int nparts = sizeof parts / sizeof parts[0];

const struct part *default_part(void)
{
    return &parts[1];
}

#include "../platform/ascii.h"

// Whether a equals b without regard to case.
static BOOLEAN same_name(const char *a, const char *b)
{
    while (*a && lower(*a) == lower(*b)) {
        a++;
        b++;
    }
    return *a == 0 && *b == 0 ? TRUE : FALSE;
}

const struct part *find_part(const char *name)
{
    for (int i = 0; i < nparts; i++) {
        const char *full = parts[i].name;
        // "AT89C2051" or "89C2051"
        if (same_name(name, full) || same_name(name, full + 2))
            return &parts[i];
    }
    return 0;
}

const struct part *part_by_signature(const BYTE *sig)
{
    for (int i = 0; i < nparts; i++)
        if (parts[i].sig[0] == sig[0] && parts[i].sig[1] == sig[1])
            return &parts[i];
    return 0;
}

void part_option(const struct part *p, char *option)
{
    int n = 0;
    for (const char *c = p->name; *c && n < PART_OPTION - 1; c++)
        option[n++] = lower(*c);
    option[n] = 0;
}

int identify(const BYTE *sig, const struct part *chosen, const struct part **found)
{
    *found = part_by_signature(sig);
    if (sig[0] == 0xFF && sig[1] == 0xFF && sig[2] == 0xFF)
        return CB_NO_CHIP;
    if (!*found)
        return CB_UNKNOWN_CHIP;
    if (chosen && *found != chosen)
        return CB_OTHER_PART;
    return CB_OK;
}
