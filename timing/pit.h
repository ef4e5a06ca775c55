// The PC timer clock and the break hooks: state private to timing/ and to
// the platform's interrupt entry points. C linkage, so that an assembly
// entry can reach these by name (the timer entry does what timer_isr does:
// one increment of tticks, then a far jump through old_timer_isr).
#ifndef CHIPBURN_PIT_H
#define CHIPBURN_PIT_H

#include "../platform/vectors.h"

extern "C" {

// Timer interrupts since tinit, modulo 65536: the high half of the clock.
// 0 at load, never reset; changed only by the timer interrupt.
extern volatile WORD tticks;

// The 1Ch vector that tinit found; 0000:0000 while nothing is saved.
extern struct farptr old_timer_isr;

// The 23h and 1Bh vectors that disable_traps found; 0000:0000 likewise.
extern struct farptr old_ctrlc_isr;
extern struct farptr old_break_isr;

// Interrupt 1Ch: count the tick, pass the interrupt on.
void timer_isr(void);

// Interrupts 23h and 1Bh: return at once, touch nothing.
void critical_isr(void);
}

#endif
