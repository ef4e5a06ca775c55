// SPDX-License-Identifier: GPL-2.0-or-later
// The interrupt entry points of the timer clock and the break hooks.
//
// The timer entry does what timer_isr does: one increment of tticks, then
// a far jump to the handler that was on INT 1Ch before, with the stack as
// it was on entry. It may interrupt any code, DOS and the BIOS included,
// so it reaches its data through CS (a .COM program's data lie in its code
// segment) and relies on no other register. The entry for INT 23h and 1Bh
// is an IRET alone.
#include "dos.h"
#include "../../pc/pc.h"

#include <stddef.h>

extern "C" char dos_timer_entry[], dos_critical_entry[];

asm(".pushsection .text\n"
    ".globl dos_timer_entry, dos_critical_entry\n"
    "dos_timer_entry:\n"
    "    incw %cs:tticks\n"
    "    ljmpw *%cs:old_timer_isr\n"
    "dos_critical_entry:\n"
    "    iretw\n"
    ".popsection\n");

// What the entry reads: a 16-bit word, and a far pointer as offset, then
// segment.
static_assert(sizeof tticks == 2, "the timer entry increments a 16-bit word");
static_assert(sizeof(struct farptr) == 4 && offsetof(struct farptr, seg) == 2,
              "the far jump reads offset, then segment");

struct farptr isr_address(int which)
{
    struct farptr p;
    p.seg = code_segment();
    p.off = near(which == ISR_TIMER ? dos_timer_entry : dos_critical_entry);
    return p;
}

// The portable timer_isr is not installed on DOS: dos_timer_entry jumps on
// by itself, so nothing calls this.
void isr_chain(struct farptr)
{
}
