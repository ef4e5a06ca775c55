// SPDX-License-Identifier: GPL-2.0-or-later
// Port I/O and the parallel ports of the BIOS data area.
#include "dos.h"
#include "../platform.h"
#include "../../pc/pc.h"

#include <string.h>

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

int lpt_open(struct port *p, int n, struct port_error *e)
{
    memset(e, 0, sizeof *e);
    e->why = PORT_ABSENT;
    e->number = n;
    p->ops = 0;
    WORD base = n == 1 || n == 2 ? peekw(BIOS_SEG, (WORD)(BIOS_LPT1 + 2 * (n - 1))) : 0;
    if (base == 0)
        return CB_PORT_MISSING;
    pc_port_open(p, base);
    return CB_OK;
}

// DOS names its ports by number only.
int lpt_open_named(struct port *, const char *, struct port_error *)
{
    return CB_BAD_ARG;
}
