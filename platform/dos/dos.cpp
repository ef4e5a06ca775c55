// SPDX-License-Identifier: GPL-2.0-or-later
// INT 21h, INT 10h and far reads.
#include "dos.h"

int int21(struct dosregs *r)
{
    BYTE carry;
    asm volatile("int $0x21\n\t"
                 "setc %0"
                 : "=qm"(carry), "+a"(r->ax), "+b"(r->bx), "+c"(r->cx), "+d"(r->dx)
                 :
                 : "cc", "memory", "si", "di");
    return carry;
}

WORD int10(WORD ax, WORD bx, WORD cx, WORD dx)
{
    asm volatile("pushw %%bp\n\t"
                 "pushw %%si\n\t"
                 "pushw %%di\n\t"
                 "pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "int $0x10\n\t"
                 "popw %%es\n\t"
                 "popw %%ds\n\t"
                 "popw %%di\n\t"
                 "popw %%si\n\t"
                 "popw %%bp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "cc", "memory");
    return ax;
}

BYTE peekb(WORD seg, WORD off)
{
    BYTE v;
    asm volatile("movw %w1, %%fs\n\t"
                 "movb %%fs:(%2), %0"
                 : "=q"(v)
                 : "r"(seg), "r"((uint32_t)off)
                 : "memory");
    return v;
}

WORD peekw(WORD seg, WORD off)
{
    WORD v;
    asm volatile("movw %w1, %%fs\n\t"
                 "movw %%fs:(%2), %0"
                 : "=r"(v)
                 : "r"(seg), "r"((uint32_t)off)
                 : "memory");
    return v;
}

WORD code_segment(void)
{
    WORD cs;
    asm("movw %%cs, %0" : "=r"(cs));
    return cs;
}

WORD dos_write(WORD h, const void *buf, WORD n)
{
    struct dosregs r = { 0x4000, h, n, near(buf) };
    if (int21(&r))
        return 0;
    return r.ax;
}
