// SPDX-License-Identifier: GPL-2.0-or-later
// Interrupt vectors through DOS: INT 21h functions 35h and 25h.
#include "dos.h"
#include "../../pc/pc.h"

void getvect(BYTE intno, struct farptr *v)
{
    // AH carries the function and AL the interrupt: for intno 8, AX is 3508h.
    WORD ax = (WORD)(0x3500 | intno);
    WORD seg, off;
    // DOS returns the vector in ES:BX, so ES is copied out before the pop restores it.
    asm volatile("pushw %%es\n\t"
                 "int $0x21\n\t"
                 "movw %%es, %0\n\t"
                 "popw %%es"
                 : "=&r"(seg), "=b"(off), "+a"(ax)
                 :
                 : "memory");
    v->off = off;
    v->seg = seg;
}

void setvect(BYTE intno, struct farptr v)
{
    WORD ax = (WORD)(0x2500 | intno);
    // DOS takes the vector in DS:DX; DS must be restored because compiled code reaches its data
    // through it.
    asm volatile("pushw %%ds\n\t"
                 "movw %%bx, %%ds\n\t"
                 "int $0x21\n\t"
                 "popw %%ds"
                 : "+a"(ax)
                 : "b"(v.seg), "d"(v.off)
                 : "memory");
}
