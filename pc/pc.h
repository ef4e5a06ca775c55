// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's timer clock and break keys (pit.cpp, traps.cpp): the tick clock
// (tinit, tend, tread_pit) of a PC port and the platform functions
// disable_traps and enable_traps for a PC
// whose 8254 timer, 8259 interrupt controller and interrupt vectors the
// program drives itself. CHIPBURN.COM links them, and so do the timer tests
// (tests/timing), over a simulated PC.
//
// The interrupt-vector interface is declared here and not in
// platform/platform.h: the core never calls it, only these drivers do, and
// only a platform that links them supplies it (platform/dos, and the
// simulated PC of the tests). The Linux programs have no vectors.
#ifndef CHIPBURN_PC_H
#define CHIPBURN_PC_H

#include "../platform/types.h"

// --- what the platform supplies to these drivers ---------------------------
// One write or read of the byte at I/O address port (the PC's port space:
// the timer, the interrupt controller, a parallel port's registers).
void outp(WORD port, BYTE value);
BYTE inp(WORD port);

// A real-mode far address; 0000:0000 means "nothing saved".
struct farptr {
    WORD off;
    WORD seg;
};

// Interrupt vector intno (DOS INT 21h functions 35h and 25h): read into
// *v, or set to v. Neither can fail.
void getvect(BYTE intno, struct farptr *v);
void setvect(BYTE intno, struct farptr v);

// Where the platform's entry points for timer_isr and critical_isr lie.
enum { ISR_TIMER, ISR_CRITICAL };
struct farptr isr_address(int which);

// Passes the interrupt on to the handler at v (a jump, not a call, on the
// real machine). Used by the portable timer_isr.
void isr_chain(struct farptr v);

// --- the tick clock (pit.cpp) -----------------------------------------------
// tinit takes the clock before the first sample (channel 0 to mode 2, its
// tick counted on 1Ch); tend gives it back as tinit found it, after the
// last. tread_pit is one sample: the 32-bit tick count.
void tinit(void);
void tend(void);
BIGINT tread_pit(void);

// --- the parallel port (port.cpp) ------------------------------------------
struct port;
// The parallel port whose data register is at base, into *p: its registers
// by outp and inp, the clock above.
void pc_port_open(struct port *p, WORD base);

// --- what these drivers give the platform's interrupt entry points ---------
// C linkage, so that an assembly entry can reach these by name (the timer
// entry does what timer_isr does: one increment of tticks, then a far jump
// through old_timer_isr).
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
