// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-C and Ctrl-Break on the PC: interrupts 23h (DOS) and 1Bh (BIOS)
// point at a handler that returns at once.
#include "pc.h"
#include "../platform/platform.h"

enum {
    INT_BREAK = 0x1B, // BIOS Ctrl-Break
    INT_CTRLC = 0x23  // DOS Ctrl-C
};

extern "C" {
struct farptr old_ctrlc_isr;
struct farptr old_break_isr;
}

void critical_isr(void)
{
}

void disable_traps(void)
{
    getvect(INT_CTRLC, &old_ctrlc_isr);
    getvect(INT_BREAK, &old_break_isr);
    setvect(INT_CTRLC, isr_address(ISR_CRITICAL));
    setvect(INT_BREAK, isr_address(ISR_CRITICAL));
}

static int saved(struct farptr v)
{
    return v.seg != 0 || v.off != 0;
}

void enable_traps(void)
{
    if (saved(old_ctrlc_isr))
        setvect(INT_CTRLC, old_ctrlc_isr);
    if (saved(old_break_isr))
        setvect(INT_BREAK, old_break_isr);
}
