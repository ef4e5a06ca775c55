// SPDX-License-Identifier: GPL-2.0-or-later
// A simulated PC for the timer clock and the break hooks: 8254 channel 0,
// the 8259's request bit for IRQ0, the BIOS timer interrupt that issues
// 1Ch once per period, and an interrupt-vector table with code behind some
// of its addresses. Provides outp, inp, getvect, setvect, isr_address and
// isr_chain to pc/pit.cpp and pc/traps.cpp.
//
// Time passes only through port accesses (each costs `cost` ticks) and
// run(). A reload sets the request bit; the interrupt is taken at the first
// access boundary `lag` ticks or more after the reload (before and after
// each access), or only by deliver() when lag is NEVER.
#ifndef CHIPBURN_TEST_PC_H
#define CHIPBURN_TEST_PC_H

#include "../../pc/pc.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace pc {

const uint64_t NEVER = UINT64_MAX;

struct access {
    char rw; // 'W' or 'R'
    WORD port;
    BYTE value;
    uint64_t at; // the time at which the access took effect
};

extern uint64_t now;      // ticks of the 1,193,182 Hz timer clock
extern uint64_t cost;     // ticks per port access
extern uint64_t lag;      // ticks from a reload until its interrupt is taken
extern std::vector<access> log;
extern std::vector<std::string> errors; // anything the machine cannot do

// Channel 0.
extern int mode;          // 2 or 3
extern uint32_t reload;   // 1..65536
extern uint64_t loaded_at; // when the reload value was last written
extern uint64_t latched_at; // when the count was last latched

// Timer interrupts.
extern bool irr;         // IRQ0 requested and not yet taken
extern int interrupts;   // taken
extern int lost;         // requests that came while one was pending

// Called at each access boundary: n counts accesses since reset, after is
// false before access n and true after it.
extern std::function<void(int n, bool after)> boundary;

// Vector table and what runs at some addresses.
extern farptr vec[256];
extern std::vector<std::pair<BYTE, farptr>> sets; // setvect calls
extern const farptr TIMER_ENTRY;    // isr_address(ISR_TIMER)
extern const farptr CRITICAL_ENTRY; // isr_address(ISR_CRITICAL)
void code(farptr at, std::function<void()> fn);

// Power on: channel 0 in mode 3 with reload 65536 as the BIOS leaves it,
// time 0, an empty vector table and no code but the two entries above.
void reset();
void run(uint64_t ticks);  // time passing in the main flow
void deliver();            // take the pending timer interrupt now, if any
void intr(BYTE n);         // issue interrupt n through the vector table
WORD count();              // channel 0's count now, as the latch would read it
uint64_t next_reload();

} // namespace pc

bool operator==(farptr a, farptr b);
bool operator!=(farptr a, farptr b);
void PrintTo(farptr v, std::ostream *os); // as SSSS:OOOO

#endif
