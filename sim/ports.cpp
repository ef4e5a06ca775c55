// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's parallel ports: LPT1 at 0x378 and LPT2 at 0x278, each with a
// data register at base and a control register at base + 2. The adapter
// answers on every port that exists (the program drives only the one it
// chose). Other addresses read 0xFF and take no writes.
#include "model.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

#include <string.h>

enum { REG_DATA = 0, REG_STATUS = 1, REG_CONTROL = 2, REG_NONE = -1 };

static WORD base_of(struct bench *b, int n)
{
    if (n == 1 && b->lpt1)
        return 0x378;
    if (n == 2 && b->lpt2)
        return 0x278;
    return 0;
}

static int reg(struct bench *b, WORD port)
{
    if (b->lpt1 && port >= 0x378 && port <= 0x37A)
        return port - 0x378;
    if (b->lpt2 && port >= 0x278 && port <= 0x27A)
        return port - 0x278;
    return REG_NONE;
}

void ports_out(struct bench *b, WORD port, BYTE value)
{
    int r = reg(b, port);
    if (r != REG_DATA && r != REG_CONTROL)
        return; // the status register is read-only
    sim_sync(b);
    b->counts.outs++;
    trace_access(b, 'W', r == REG_DATA ? 'D' : 'C', value);
    if (r == REG_DATA)
        adapter_out_data(b, value);
    else
        adapter_out_control(b, value);
}

BYTE ports_in(struct bench *b, WORD port)
{
    int r = reg(b, port);
    if (r == REG_NONE)
        return 0xFF;
    sim_sync(b);
    b->counts.ins++;
    BYTE v;
    char name;
    if (r == REG_DATA) {
        v = adapter_in_data(b);
        name = 'D';
    } else if (r == REG_CONTROL) {
        v = b->adapter.control;
        name = 'C';
    } else {
        v = 0x7F; // status: nothing wired
        name = 'S';
    }
    trace_access(b, 'R', name, v);
    if (r == REG_DATA && (b->adapter.control & CB_DIR))
        check_read(b);
    return v;
}

// --- the bench as a port of the programmer handle ----------------------------
// The port's priv is its bench.

static struct bench *bench_of(struct port *p)
{
    return (struct bench *)p->priv;
}

static void write_data(struct port *p, BYTE value)
{
    ports_out(bench_of(p), p->pdata, value);
}

static void write_control(struct port *p, BYTE value)
{
    ports_out(bench_of(p), p->pctrl, value);
}

static BYTE read_data(struct port *p)
{
    return ports_in(bench_of(p), p->pdata);
}

static BIGINT clock(struct port *p)
{
    return clock_sample(bench_of(p));
}

// The bench's clock runs from its start.
static void clock_start(struct port *)
{
}

static void clock_stop(struct port *)
{
}

static void pulse_begin(struct port *p, BIGINT ticks)
{
    pulse_hook_begin(bench_of(p), ticks);
}

static int pulse_end(struct port *p)
{
    return pulse_hook_end(bench_of(p));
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

int bench_open_port(struct bench *b, struct port *p, int n, struct port_error *e)
{
    memset(e, 0, sizeof *e);
    e->why = PORT_ABSENT;
    e->number = n;
    p->ops = 0;
    WORD base = base_of(b, n);
    if (base == 0)
        return CB_PORT_MISSING;
    p->ops = &BENCH_OPS;
    p->priv = b;
    p->pdata = base;
    p->pctrl = (WORD)(base + 2);
    p->tcount = 0;
    return CB_OK;
}
