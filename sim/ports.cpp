// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's parallel ports: LPT1 at 0x378 and LPT2 at 0x278, each with a
// data register at base and a control register at base + 2. The adapter
// answers on every port that exists (the program drives only the one it
// chose). Other addresses read 0xFF and take no writes.
#include "model.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

#include <string.h>

static int lpt1 = 1, lpt2 = 1;

enum { REG_DATA = 0, REG_STATUS = 1, REG_CONTROL = 2, REG_NONE = -1 };

void ports_set(int one, int two)
{
    lpt1 = one;
    lpt2 = two;
}

static WORD base_of(int n)
{
    sim_autostart();
    if (n == 1 && lpt1)
        return 0x378;
    if (n == 2 && lpt2)
        return 0x278;
    return 0;
}

static int reg(WORD port)
{
    if (lpt1 && port >= 0x378 && port <= 0x37A)
        return port - 0x378;
    if (lpt2 && port >= 0x278 && port <= 0x27A)
        return port - 0x278;
    return REG_NONE;
}

void sim_outp(WORD port, BYTE value)
{
    sim_autostart();
    int r = reg(port);
    if (r != REG_DATA && r != REG_CONTROL)
        return; // the status register is read-only
    sim_sync();
    counts.outs++;
    trace_access('W', r == REG_DATA ? 'D' : 'C', value);
    if (r == REG_DATA)
        adapter_out_data(value);
    else
        adapter_out_control(value);
}

BYTE sim_inp(WORD port)
{
    sim_autostart();
    int r = reg(port);
    if (r == REG_NONE)
        return 0xFF;
    sim_sync();
    counts.ins++;
    BYTE v;
    char name;
    if (r == REG_DATA) {
        v = adapter_in_data();
        name = 'D';
    } else if (r == REG_CONTROL) {
        v = adapter.control;
        name = 'C';
    } else {
        v = 0x7F; // status: nothing wired
        name = 'S';
    }
    trace_access('R', name, v);
    if (r == REG_DATA && (adapter.control & CB_DIR))
        check_read();
    return v;
}

// --- the bench as a port of the programmer handle ----------------------------

static void write_data(struct port *p, BYTE value)
{
    sim_outp(p->pdata, value);
}

static void write_control(struct port *p, BYTE value)
{
    sim_outp(p->pctrl, value);
}

static BYTE read_data(struct port *p)
{
    return sim_inp(p->pdata);
}

static BIGINT clock(struct port *)
{
    return clock_sample();
}

static void clock_start(struct port *)
{
    sim_autostart();
}

static void clock_stop(struct port *)
{
}

static void pulse_begin(struct port *, BIGINT ticks)
{
    pulse_hook_begin(ticks);
}

static int pulse_end(struct port *)
{
    return pulse_hook_end();
}

// The bench's accesses never fail.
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

static const struct port_ops BENCH_OPS = {
    "bench", write_data, write_control, read_data, clock, clock_start, clock_stop,
    pulse_begin, pulse_end, faults, close_port,
};

int sim_open_port(struct port *p, int n, struct port_error *e)
{
    memset(e, 0, sizeof *e);
    e->why = PORT_ABSENT;
    e->number = n;
    p->ops = 0;
    WORD base = base_of(n);
    if (base == 0)
        return CB_PORT_MISSING;
    p->ops = &BENCH_OPS;
    p->priv = 0;
    p->pdata = base;
    p->pctrl = (WORD)(base + 2);
    p->tcount = 0;
    return CB_OK;
}
