// SPDX-License-Identifier: GPL-2.0-or-later
// Port I/O, the parallel-port table of the BIOS data area, and a parallel
// port as the port of the programmer handle: its registers written and
// read directly, the PC's timer as its clock.
#include "dos.h"
#include "../platform.h"
#include "../../pc/pc.h"

enum {
    BIOS_SEG = 0x0040,
    BIOS_LPT1 = 0x0008 // words: base addresses of LPT1, LPT2, 0 if absent
};

void outp(WORD port, BYTE value)
{
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

BYTE inp(WORD port)
{
    BYTE v;
    asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
    return v;
}

static void write_data(struct port *p, BYTE value)
{
    outp(p->pdata, value);
}

static void write_control(struct port *p, BYTE value)
{
    outp(p->pctrl, value);
}

static BYTE read_data(struct port *p)
{
    return inp(p->pdata);
}

static BIGINT clock(struct port *)
{
    return tread_pit();
}

static void clock_start(struct port *)
{
    tinit();
}

static void clock_stop(struct port *)
{
    tend();
}

// The waits are busy loops that nothing but the timer interrupt, 18.2
// times a second for a few microseconds, interrupts; there is no scheduler
// to guard against and nothing to measure.
static void pulse_begin(struct port *, BIGINT)
{
}

static int pulse_end(struct port *)
{
    return 0;
}

// in and out on the PC cannot fail: there is nothing to report.
static int faults(struct port *, struct port_fault *f)
{
    f->count = 0;
    return 0;
}

static int close_port(struct port *, struct port_fault *f)
{
    f->count = 0;
    return 0;
}

static const struct port_ops PC_OPS = {
    "pc", write_data, write_control, read_data, clock, clock_start, clock_stop,
    pulse_begin, pulse_end, faults, close_port,
};

int lpt_open(struct port *p, int n, struct port_error *e)
{
    e->why = PORT_ABSENT;
    e->err = 0;
    e->pid = 0;
    e->sig = 0;
    e->number = n;
    e->name = 0;
    e->close_err = 0;
    p->ops = 0;
    WORD base = n == 1 || n == 2 ? peekw(BIOS_SEG, (WORD)(BIOS_LPT1 + 2 * (n - 1))) : 0;
    if (base == 0)
        return CB_PORT_MISSING;
    p->ops = &PC_OPS;
    p->priv = 0;
    p->pdata = base;
    p->pctrl = (WORD)(base + 2);
    p->tcount = 0;
    return CB_OK;
}

// DOS names its ports by number only.
int lpt_open_named(struct port *, const char *, struct port_error *)
{
    return CB_BAD_ARG;
}
