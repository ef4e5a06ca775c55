// SPDX-License-Identifier: GPL-2.0-or-later
// The programming adapter on the parallel port, and its line primitives.
//
// Data register at pdata: the 8 data lines, shared by the function latch and
// the chip's data bus. Control register at pctrl = pdata + 2.
#ifndef CHIPBURN_ADAPTER_H
#define CHIPBURN_ADAPTER_H

#include "../platform/types.h"

extern WORD pdata; // data register of the chosen port
extern WORD pctrl; // its control register, pdata + 2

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

void reset(BYTE *cptr, BYTE *cdata);
void set_function(BYTE func, BYTE *cptr, BYTE *cdata);
void enable_RST(BYTE *cptr, BYTE *cdata);
void disable_RST(BYTE *cptr, BYTE *cdata);
void pulse_XTAL1(BYTE *cptr, int16_t time);
void pulse(BYTE *cptr, int16_t time);
void enable_read(BYTE *cptr);
void disable_read(BYTE *cptr);

#endif
