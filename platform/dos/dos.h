// SPDX-License-Identifier: GPL-2.0-or-later
// The DOS runtime's own services: INT 21h and INT 10h calls and far memory
// reads. Real mode, a .COM program: CS = DS = ES = SS, all addresses 16-bit.
// g++ -m16 code uses 32-bit registers, so the upper halves of ESP and EBP
// must stay 0 (the start-up code sees to that).
#ifndef CHIPBURN_DOS_H
#define CHIPBURN_DOS_H

#include "../types.h"

// Registers in and out of a DOS call. DS and ES are our segment.
struct dosregs {
    WORD ax, bx, cx, dx;
};

// INT 21h; returns 1 when DOS set the carry flag (AX then holds the error).
int int21(struct dosregs *r);

// The offset of a near pointer, as DOS wants it in DX.
static inline WORD near(const void *p)
{
    return (WORD)(uint32_t)p;
}

BYTE peekb(WORD seg, WORD off);
WORD peekw(WORD seg, WORD off);
WORD code_segment(void);

// INT 10h with AX, BX, CX, DX; returns AX. BP, SI, DI, DS and ES are kept
// even where a BIOS is known to lose them.
WORD int10(WORD ax, WORD bx, WORD cx, WORD dx);

// DOS handles.
enum { STDIN = 0, STDOUT = 1, STDERR = 2 };

// Writes n bytes to handle h; the count written (0 on an error).
WORD dos_write(WORD h, const void *buf, WORD n);

// DOS error codes that the runtime tells apart.
enum {
    E_BADFUNC = 1,
    E_NOFILE = 2,
    E_EXISTS = 80
};

#endif
