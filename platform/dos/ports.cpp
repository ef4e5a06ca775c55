// SPDX-License-Identifier: GPL-2.0-or-later
// Port I/O and the parallel-port table of the BIOS data area.
#include "dos.h"
#include "../platform.h"

enum {
    BIOS_SEG = 0x0040,
    BIOS_LPT1 = 0x0008 // words: base addresses of LPT1, LPT2, 0 if absent
};

void outp(WORD port, BYTE value)
{
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

BYTE inp(WORD port)
{
    BYTE v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

WORD lpt_base(int n)
{
    if (n != 1 && n != 2)
        return 0;
    return peekw(BIOS_SEG, (WORD)(BIOS_LPT1 + 2 * (n - 1)));
}

// DOS names its ports by number only.
int lpt_named(const char *, WORD *)
{
    return 0;
}

// in and out on the PC cannot fail: there is nothing to report.
void port_report(void)
{
}
