// SPDX-License-Identifier: GPL-2.0-or-later
// Line primitives. Each changes a shadow byte, writes the whole byte to its
// register and waits; the register values, their order and the waits are
// the adapter's contract.
#include "adapter.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

WORD pdata;
WORD pctrl;

static void write_control(BYTE *cptr)
{
    outp(pctrl, *cptr);
}

static void write_data(BYTE *cdata)
{
    outp(pdata, *cdata);
}

void reset(BYTE *cptr, BYTE *cdata)
{
    *cdata = L_IDLE;
    *cptr = CTRL_IDLE & ~C_LATCH; // 0x0D
    write_control(cptr);
    xdelay(T_1MS);
    write_data(cdata);
    xdelay(T_1MS);
    *cptr &= ~C_LATCH;
    write_control(cptr);
    xdelay(T_10MS);
    *cptr |= C_LATCH; // the latch takes 0xF7
    write_control(cptr);
    xdelay(T_10MS);
}

void set_function(BYTE func, BYTE *cptr, BYTE *cdata)
{
    *cdata = func | L_RST5V; // bits 5-7 become 0
    write_data(cdata);
    xdelay(T_1MS);
    *cptr &= ~C_LATCH;
    write_control(cptr);
    xdelay(T_10MS);
    *cptr |= C_LATCH; // the latch takes the mode
    write_control(cptr);
    xdelay(T_1MS);
    if (func == M_READ_CODE || func == M_READ_SIG) {
        enable_read(cptr);
        xdelay(T_1MS);
    }
    *cptr &= ~C_IDLE;
    write_control(cptr);
}

// Latch the data shadow again with a new RST level.
static void latch_RST(BYTE *cptr, BYTE *cdata)
{
    write_data(cdata);
    xdelay(T_10MS);
    *cptr &= ~C_LATCH;
    write_control(cptr);
    xdelay(T_10MS);
    *cptr |= C_LATCH;
    write_control(cptr);
    xdelay(T_10MS);
}

void enable_RST(BYTE *cptr, BYTE *cdata)
{
    *cdata &= ~L_RST5V; // RST to 12 V
    latch_RST(cptr, cdata);
}

void disable_RST(BYTE *cptr, BYTE *cdata)
{
    *cdata |= L_RST5V; // RST back to 5 V
    latch_RST(cptr, cdata);
}

static void pulse_bit(BYTE *cptr, BYTE bit, int16_t time)
{
    *cptr &= ~bit;
    write_control(cptr);
    xdelay(us2ticks(time));
    *cptr |= bit;
    write_control(cptr);
}

void pulse_XTAL1(BYTE *cptr, int16_t time)
{
    pulse_bit(cptr, C_XTAL1, time);
}

void pulse(BYTE *cptr, int16_t time)
{
    sys_pulse_begin(us2ticks(time)); // the platform's guard and measure
    pulse_bit(cptr, C_PROG, time);
    sys_pulse_end();
}

void enable_read(BYTE *cptr)
{
    *cptr |= C_READ;
    write_control(cptr);
    xdelay(T_1MS);
}

void disable_read(BYTE *cptr)
{
    *cptr &= ~C_IDLE;
    write_control(cptr);
    xdelay(T_1MS);
    *cptr &= ~C_READ;
    write_control(cptr);
}
