// SPDX-License-Identifier: GPL-2.0-or-later
// The tick clock on the PC: channel 0 of the 8254 interval timer in mode 2
// gives the low half, the timer interrupts counted on 1Ch the high half.
#include "pc.h"

enum {
    PIT_CMD = 0x43,   // 8254 command port
    PIT_CH0 = 0x40,   // 8254 channel 0 data port
    PIT_MODE2 = 0x34, // channel 0, low then high byte, rate generator, binary
    PIT_MODE3 = 0x36, // the same in square-wave mode (as the BIOS keeps it)
    PIT_LATCH = 0x00, // latch channel 0's count
    PIC_CMD = 0x20,   // 8259 interrupt controller, command port
    PIC_READ_IRR = 0x0A, // OCW3: the next read gives the request register
    IRQ0 = 0x01,      // request register bit of the timer
    INT_TICK = 0x1C,  // user timer tick, issued by the BIOS timer interrupt
    RECENT = 0x8000   // a reload less than half a period ago
};

extern "C" {
volatile WORD tticks;
struct farptr old_timer_isr;
}

static void load(BYTE mode)
{
    outp(PIT_CMD, mode);
    outp(PIT_CH0, 0); // reload 0 = 65536, low byte
    outp(PIT_CH0, 0); // high byte
}

void tinit(void)
{
    load(PIT_MODE2);
    getvect(INT_TICK, &old_timer_isr);
    setvect(INT_TICK, isr_address(ISR_TIMER));
}

void tend(void)
{
    load(PIT_MODE3);
    if (old_timer_isr.seg != 0 || old_timer_isr.off != 0)
        setvect(INT_TICK, old_timer_isr);
}

void timer_isr(void)
{
    tticks++;
    isr_chain(old_timer_isr);
}

// True while the timer's interrupt is requested but not yet taken.
static int irq0_pending(void)
{
    outp(PIC_CMD, PIC_READ_IRR);
    BYTE irr = inp(PIC_CMD);
    return (irr & IRQ0) != 0;
}

// The count reloads, and the timer requests its interrupt, once every 65536
// ticks; tticks rises only when the interrupt is taken, which can be well
// after the reload while interrupts are held off. A count read in that gap
// belongs with tticks + 1, and paired with tticks the clock would go back a
// whole period. Such a count is small, so only then the 8259 is asked: a
// request still pending is the reload before the latch (the next one is at
// least half a period after it, and the request register is read a few
// microseconds after the latch), and it has not reached tticks yet. The
// guard holds as long as the interrupt is taken within half a period
// (27 ms) of its reload. If tticks changed during the sample, the interrupt
// came in the middle of it: take it again.
BIGINT tread_pit(void)
{
    WORD copy;
    WORD high;
    WORD low;
    do {
        copy = tticks;
        outp(PIT_CMD, PIT_LATCH);
        BYTE lo = inp(PIT_CH0);
        BYTE hi = inp(PIT_CH0);
        low = (WORD)(0 - (WORD)(lo | hi << 8)); // ticks since the reload
        high = copy;
        if (low < RECENT && irq0_pending())
            high++;
    } while (tticks != copy);
    return (BIGINT)high << 16 | low;
}
