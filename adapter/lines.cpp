// SPDX-License-Identifier: GPL-2.0-or-later
// Line primitives. Each changes a shadow byte, writes the whole byte to its
// register and waits; the register values, their order and the waits are
// the adapter's contract. cptr and cdata are the handle's control and data
// shadows.
#include "adapter.h"
#include "../timing/timing.h"

static void write_control(struct programmer *pg, const BYTE *cptr)
{
    pg->port.ops->write_control(&pg->port, *cptr);
}

static void write_data(struct programmer *pg, const BYTE *cdata)
{
    pg->port.ops->write_data(&pg->port, *cdata);
}

static void wait(struct programmer *pg, BIGINT ticks)
{
    xdelay(&pg->port, ticks);
}

void reset(struct programmer *pg)
{
    BYTE *cptr = &pg->control;
    BYTE *cdata = &pg->data;
    *cdata = L_IDLE;
    *cptr = CTRL_IDLE & ~C_LATCH; // 0x0D
    write_control(pg, cptr);
    wait(pg, T_1MS);
    write_data(pg, cdata);
    wait(pg, T_1MS);
    *cptr &= ~C_LATCH;
    write_control(pg, cptr);
    wait(pg, T_10MS);
    *cptr |= C_LATCH; // the latch takes 0xF7
    write_control(pg, cptr);
    wait(pg, T_10MS);
}

void set_function(struct programmer *pg, BYTE func)
{
    BYTE *cptr = &pg->control;
    BYTE *cdata = &pg->data;
    *cdata = func | L_RST5V; // bits 5-7 become 0
    write_data(pg, cdata);
    wait(pg, T_1MS);
    *cptr &= ~C_LATCH;
    write_control(pg, cptr);
    wait(pg, T_10MS);
    *cptr |= C_LATCH; // the latch takes the mode
    write_control(pg, cptr);
    wait(pg, T_1MS);
    if (func == M_READ_CODE || func == M_READ_SIG) {
        enable_read(pg);
        wait(pg, T_1MS);
    }
    *cptr &= ~C_IDLE;
    write_control(pg, cptr);
}

// Latch the data shadow again with a new RST level.
static void latch_RST(struct programmer *pg)
{
    BYTE *cptr = &pg->control;
    write_data(pg, &pg->data);
    wait(pg, T_10MS);
    *cptr &= ~C_LATCH;
    write_control(pg, cptr);
    wait(pg, T_10MS);
    *cptr |= C_LATCH;
    write_control(pg, cptr);
    wait(pg, T_10MS);
}

void enable_RST(struct programmer *pg)
{
    pg->data &= ~L_RST5V; // RST to 12 V
    latch_RST(pg);
}

void disable_RST(struct programmer *pg)
{
    pg->data |= L_RST5V; // RST back to 5 V
    latch_RST(pg);
}

static void pulse_bit(struct programmer *pg, BYTE bit, int16_t time)
{
    BYTE *cptr = &pg->control;
    *cptr &= ~bit;
    write_control(pg, cptr);
    wait(pg, us2ticks(time));
    *cptr |= bit;
    write_control(pg, cptr);
}

void pulse_XTAL1(struct programmer *pg, int16_t time)
{
    pulse_bit(pg, C_XTAL1, time);
}

int pulse_XTAL1_steps(const struct programmer *pg, int16_t time, struct port_step *s)
{
    BYTE low = (BYTE)(pg->control & ~C_XTAL1);
    s[0].op = PS_CONTROL;
    s[0].value = low;
    s[0].ticks = 0;
    s[1].op = PS_WAIT;
    s[1].value = 0;
    s[1].ticks = us2ticks(time);
    s[2].op = PS_CONTROL;
    s[2].value = (BYTE)(low | C_XTAL1);
    s[2].ticks = 0;
    return 3;
}

void pulse(struct programmer *pg, int16_t time)
{
    struct port *p = &pg->port;
    if (p->ops->pulse) { // one step, timed exactly by the port's board
        BYTE low = (BYTE)(pg->control & ~C_PROG);
        pg->control = (BYTE)(low | C_PROG); // as pulse_bit leaves it
        p->ops->pulse(p, low, pg->control, us2ticks(time));
        return;
    }
    p->ops->pulse_begin(p, us2ticks(time)); // the port's guard and measure
    pulse_bit(pg, C_PROG, time);
    if (p->ops->pulse_end(p))
        pg->long_pulses++;
}

void enable_read(struct programmer *pg)
{
    pg->control |= C_READ;
    write_control(pg, &pg->control);
    wait(pg, T_1MS);
}

void disable_read(struct programmer *pg)
{
    BYTE *cptr = &pg->control;
    *cptr &= ~C_IDLE;
    write_control(pg, cptr);
    wait(pg, T_1MS);
    *cptr &= ~C_READ;
    write_control(pg, cptr);
}
