// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge as a port. Every access goes into the link's queue and the
// board carries it out, timing the waits and pulses itself to its CPU
// cycle; so the port's clock is the time of the work queued so far, not
// the PC's, and a wait is one step sent, not a spin. Only a read waits for
// the board. The read loops replay one byte's steps on the board, a run of
// bytes at a time, and every operation ends with a drain: the board has
// done everything once the operation returns.
#include "bridge.h"
#include "../platform.h"
#include "../../bridge/host/link.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

struct bridge {
    struct br_link link;
    const char *name; // as given: it names the port in faults
    int failed;       // accesses that failed since the last look at faults
};

static struct bridge *state(struct port *p)
{
    return (struct bridge *)p->priv;
}

// An access's result: a failure is counted for faults (the link keeps the
// first one's reason and sends nothing more).
static void count(struct bridge *d, int result)
{
    if (result != BR_OK)
        d->failed++;
}

static void write_data(struct port *p, BYTE value)
{
    struct bridge *d = state(p);
    count(d, br_data(&d->link, value));
}

static void write_control(struct port *p, BYTE value)
{
    struct bridge *d = state(p);
    count(d, br_control(&d->link, value));
}

static BYTE read_data(struct port *p)
{
    struct bridge *d = state(p);
    BYTE v = 0xFF; // what open lines read
    int r = br_read(&d->link, &v);
    count(d, r);
    return r == BR_OK ? v : 0xFF;
}

// The work queued so far, in ticks: the board's cycles, truncated, and the
// waits not yet sent (the link sends them as cycles rounded up with the
// next access), so a wait of n ticks moves it n ticks at least.
static BIGINT clock(struct port *p)
{
    const struct br_link *b = &state(p)->link;
    unsigned long long hz = (unsigned long long)b->khz * 1000;
    return (BIGINT)(b->cycles * TICK_HZ / hz + b->pending);
}

static void clock_start(struct port *)
{
}

static void clock_stop(struct port *)
{
}

// The board times every pulse to the cycle (pulse below): no guard, and
// none comes out long.
static void pulse_begin(struct port *, BIGINT)
{
}

static int pulse_end(struct port *)
{
    return 0;
}

static void wait(struct port *p, BIGINT ticks)
{
    struct bridge *d = state(p);
    count(d, br_wait(&d->link, ticks));
}

static void pulse(struct port *p, BYTE a, BYTE b, BIGINT ticks)
{
    struct bridge *d = state(p);
    count(d, br_pulse(&d->link, a, b, ticks));
}

// The link's word for what a replay's runs have done, as the port's.
struct relay {
    int (*got)(void *ctx, WORD done);
    void *ctx;
};

static int relay_step(void *c, long done)
{
    struct relay *r = (struct relay *)c;
    return r->got(r->ctx, (WORD)done);
}

static int replay(struct port *p, const struct port_step *s, int n, BYTE *out, WORD runs,
                  int (*got)(void *ctx, WORD done), void *ctx)
{
    struct bridge *d = state(p);
    struct br_step t[8];
    int reads = 0;
    int r = n <= (int)(sizeof t / sizeof t[0]) ? BR_OK : BR_EINVAL;
    for (int i = 0; r == BR_OK && i < n; i++) {
        t[i].op = s[i].op == PS_WAIT ? BR_S_WAIT : s[i].op == PS_READ ? BR_S_READ : BR_S_CONTROL;
        t[i].value = s[i].value;
        t[i].value2 = 0;
        t[i].ticks = s[i].ticks;
        reads += s[i].op == PS_READ;
    }
    memset(out, 0xFF, (size_t)runs * (size_t)reads); // what a failure leaves
    struct relay rel = { got, ctx };
    long queued = 0;
    if (r == BR_OK)
        r = br_template(&d->link, t, n);
    if (r == BR_OK)
        r = br_replay(&d->link, 0, out, runs, relay_step, &rel, &queued);
    int stopped = r == BR_STOPPED;
    if (r == BR_OK || stopped)
        r = br_sync(&d->link); // the runs that went out have all run, and got heard of them
    count(d, r);
    if (r != BR_OK) {
        (void)got(ctx, runs); // the rest reads 0xFF, as a failed read does
        return -1;
    }
    return stopped ? 1 : 0;
}

static void drain(struct port *p)
{
    struct bridge *d = state(p);
    count(d, br_sync(&d->link));
}

// The link's first failure as a port fault: the line's own errno where
// it has one, else what stands for it.
static void describe(const struct br_link *b, struct port_fault *f)
{
    const struct br_status *st = br_state(b);
    f->what = "serial line";
    f->err = st->err ? st->err : EIO;
    switch (st->result) {
    case BR_EGONE:
        f->err = ENODEV; // unplugged
        break;
    case BR_ETIMEDOUT:
        f->what = "bridge";
        f->err = ETIMEDOUT; // the firmware stopped answering
        break;
    case BR_EPROTO:
        f->what = "bridge";
        f->err = EPROTO; // an answer that makes no sense
        break;
    case BR_EFAULT:
        f->what = "bridge";
        f->err = EIO; // the firmware stopped at a fault
        break;
    default:
        break;
    }
}

static int faults(struct port *p, struct port_fault *f)
{
    struct bridge *d = state(p);
    memset(f, 0, sizeof *f);
    f->port = d->name;
    f->count = d->failed;
    d->failed = 0;
    if (f->count)
        describe(&d->link, f);
    return f->count;
}

// What was queued goes out and runs (the idle that ends a session among
// it), then the line is closed.
static int close_port(struct port *p, struct port_fault *f)
{
    struct bridge *d = state(p);
    memset(f, 0, sizeof *f);
    f->port = d->name;
    if (br_sync(&d->link) != BR_OK) {
        f->count = 1;
        describe(&d->link, f);
    }
    br_close(&d->link);
    free(d);
    p->priv = 0;
    return f->count;
}

static const struct port_ops BRIDGE_OPS = {
    "bridge", write_data, write_control, read_data, clock, clock_start, clock_stop,
    pulse_begin, pulse_end, faults, close_port,
    wait, pulse, replay, drain,
};

// Why the link could not be had, as the port's result.
static int refused(const struct br_link *b, struct port_error *e)
{
    const struct br_status *st = br_state(b);
    e->err = st->err;
    e->why = PORT_SERIAL;
    switch (st->result) {
    case BR_EOPEN:
        if (st->err == ENOENT || st->err == ENODEV || st->err == ENXIO) {
            e->why = PORT_NO_SERIAL;
            return CB_PORT_MISSING;
        }
        return CB_PORT_DENIED;
    case BR_EBUSY:
        return CB_PORT_BUSY;
    case BR_ENOTTY:
        return CB_PORT_NOT_PORT;
    case BR_ENOHELLO:
        e->why = PORT_NO_BRIDGE;
        return CB_PORT_MISSING;
    case BR_EVERSION:
        e->why = PORT_BRIDGE_VERSION;
        e->number = st->version;
        return CB_PORT_MISSING;
    default: // the line's settings, or a read or write on the way
        return CB_PORT_DENIED;
    }
}

int bridge_open(struct port *p, const char *name, struct port_error *e)
{
    memset(e, 0, sizeof *e);
    e->name = name;
    struct bridge *d = (struct bridge *)calloc(1, sizeof *d);
    if (!d) {
        e->err = ENOMEM;
        return CB_PORT_DENIED;
    }
    int r = CB_OK;
    if (br_open(&d->link, name, 0) != BR_OK) {
        r = refused(&d->link, e);
        br_close(&d->link);
        free(d);
        return r;
    }
    d->name = name;
    p->ops = &BRIDGE_OPS;
    p->priv = d;
    p->pdata = 0x378; // names no register here: LPT1's, as the adapter sees it
    p->pctrl = 0x37A;
    p->tcount = 0;
    return CB_OK;
}
