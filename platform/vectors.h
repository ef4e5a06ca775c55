// Interrupt vectors, for the PC timer clock and the break-key hooks (DOS
// INT 21h functions 35h and 25h). Only the DOS build and the tests of the
// clock use these; the Linux programs have no vectors.
#ifndef CHIPBURN_VECTORS_H
#define CHIPBURN_VECTORS_H

#include "types.h"

// A real-mode far address; 0000:0000 means "nothing saved".
struct farptr {
    WORD off;
    WORD seg;
};

void getvect(BYTE intno, struct farptr *v);
void setvect(BYTE intno, struct farptr v);

// Where the platform's entry points for timer_isr and critical_isr lie.
enum { ISR_TIMER, ISR_CRITICAL };
struct farptr isr_address(int which);

// Passes the interrupt on to the handler at v (a jump, not a call, on the
// real machine). Used by the portable timer_isr.
void isr_chain(struct farptr v);

#endif
