// SPDX-License-Identifier: GPL-2.0-or-later
// A PC's parallel port as the port of the programmer handle: its registers
// written and read directly at their I/O addresses, the PC's interval
// timer as its clock (pit.cpp).
#include "pc.h"
#include "../platform/port.h"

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
    0, 0, 0, 0, // its accesses happen as they are made
};

void pc_port_open(struct port *p, WORD base)
{
    p->ops = &PC_OPS;
    p->priv = 0;
    p->pdata = base;
    p->pctrl = (WORD)(base + 2);
    p->tcount = 0;
}
