// SPDX-License-Identifier: GPL-2.0-or-later
// The programming adapter on a port, the programmer handle that drives it,
// and the adapter's line primitives.
//
// The port's data register carries the 8 data lines, shared by the function
// latch and the chip's data bus; its control register the lines below.
#ifndef CHIPBURN_ADAPTER_H
#define CHIPBURN_ADAPTER_H

#include "../platform/port.h"
#include "../platform/types.h"

struct part;

// Control register bits (bits 4, 6 and 7 are always written as 0).
enum {
    C_XTAL1 = 0x01, // Strobe: chip XTAL1; a pulse to 0 advances the address
    C_LATCH = 0x02, // Auto Feed: latch clock, takes the data lines on 0 -> 1
    C_PROG = 0x04,  // Initialize: programming pulse, active 0
    C_IDLE = 0x08,  // Select In: 1 while idle, 0 once a mode is latched
    C_READ = 0x20   // direction: 1 = data lines are inputs
};

// Function latch: bits 0-3 mode code (P3.3 P3.4 P3.5 P3.7, bit 3 down to
// bit 0), bit 4 RST level (0 = 12 V programming, 1 = 5 V), bits 5-7 all 1
// only in the idle state.
enum {
    L_RST5V = 0x10,
    L_IDLE = 0xF7
};

// Mode codes.
enum {
    M_READ_SIG = 0,
    M_READ_CODE = 3,
    M_WRITE_CODE = 7,
    M_ERASE = 8,
    M_LOCK1 = 15,
    M_LOCK2 = 12
};

enum {
    CTRL_IDLE = C_XTAL1 | C_LATCH | C_PROG | C_IDLE // control register in the idle state
};

// What the chip operations report between two bytes: the stage (STAGE_*
// in device/device.h), the bytes done and the total. It reads the port's
// last clock sample (tcount) if it needs a time and never takes one, so
// the waits stay exactly as they are. A non-zero return asks the operation
// to stop: it then does no more bytes, makes its usual ending (RST back
// from 12 V, PROG high, the adapter reset where it ends so) and returns
// CB_STOPPED. A stop asked with done == total changes nothing.
struct progress_sink {
    int (*step)(void *ctx, int stage, WORD done, WORD total);
    void *ctx;
};

// The programmer: one adapter on one port, with everything that drives it.
// A front end owns it (on the stack, or in an object of its own); every
// primitive and chip operation takes it by pointer, and nothing of the
// adapter's path lives anywhere else, so two handles drive two adapters.
struct programmer {
    struct port port;        // the registers, the clock, the pulse hooks
    BYTE control;            // control shadow: the value last written to the control register
    BYTE data;               // data shadow: the function latch's value
    const struct part *part; // the chip in the socket: its size and names
    struct progress_sink progress; // step 0: nothing is reported
    int long_pulses;         // program: its pulses measured over 110 us
};

void reset(struct programmer *pg);
void set_function(struct programmer *pg, BYTE func);
void enable_RST(struct programmer *pg);
void disable_RST(struct programmer *pg);
void pulse_XTAL1(struct programmer *pg, int16_t time);
// The same pulse as steps of a replay (platform/port.h), the shadow as it
// is (the pulse leaves it so): 3 steps into s.
int pulse_XTAL1_steps(const struct programmer *pg, int16_t time, struct port_step *s);
void pulse(struct programmer *pg, int16_t time);
void enable_read(struct programmer *pg);
void disable_read(struct programmer *pg);

#endif
