// SPDX-License-Identifier: GPL-2.0-or-later
// xread, verify, blank, signature: the operations that only read the chip.
// No address is sent: the byte read after addr XTAL1 pulses since the read
// opening is the byte at addr.
#include "device.h"
#include "parts.h"
#include "steps.h"
#include "../timing/timing.h"

static void read_opening(struct programmer *pg, BYTE mode)
{
    reset(pg);
    set_function(pg, mode); // turns the lines to input already
    xdelay(&pg->port, T_10MS);
    enable_read(pg);
    xdelay(&pg->port, T_10MS);
}

// One address: settle, read the chip's byte. The caller uses it, then
// next_address moves the chip on.
static BYTE read_byte(struct programmer *pg)
{
    xdelay(&pg->port, T_100US);
    return pg->port.ops->read_data(&pg->port);
}

static void next_address(struct programmer *pg)
{
    pulse_XTAL1(pg, 100);
}

// What a read loop does with each byte: at addr, the chip read v.
typedef void (*look_fn)(void *ctx, WORD addr, BYTE v);

// A read loop on a port that replays: its runs' bytes as they come in.
struct replayed {
    struct programmer *pg;
    int stage;
    look_fn look;
    void *ctx;
    const BYTE *bytes;
    WORD seen; // bytes given to look so far
    BOOLEAN stopped;
};

static int got_bytes(void *c, WORD done)
{
    struct replayed *r = (struct replayed *)c;
    for (; r->seen < done; r->seen++)
        r->look(r->ctx, r->seen, r->bytes[r->seen]);
    r->stopped = stop_asked(r->pg, r->stage, done, r->pg->part->size);
    return r->stopped;
}

// The board reads the whole chip on its own, one byte's steps (read_byte
// and next_address, the same accesses and waits) replayed for each, and
// the bytes come back as it goes: no round trip a byte.
static BOOLEAN replay_loop(struct programmer *pg, int stage, look_fn look, void *ctx)
{
    struct port *p = &pg->port;
    struct port_step s[5];
    s[0].op = PS_WAIT;
    s[0].value = 0;
    s[0].ticks = T_100US;
    s[1].op = PS_READ;
    s[1].value = 0;
    s[1].ticks = 0;
    int n = 2 + pulse_XTAL1_steps(pg, 100, s + 2);
    BYTE bytes[CODE_MAX];
    struct replayed r = { pg, stage, look, ctx, bytes, 0, FALSE };
    // A failed port reads 0xFF, as any port's failed read does; the front
    // end hears of it from its faults.
    (void)p->ops->replay(p, s, n, bytes, pg->part->size, got_bytes, &r);
    return r.stopped;
}

// The size bytes from the read opening on, each given to look, the
// progress reported for stage. A port that replays reads them on its own
// (replay_loop); on any other port look sees each byte while the chip
// waits at its address. TRUE when a stop was asked.
static BOOLEAN read_loop(struct programmer *pg, int stage, look_fn look, void *ctx)
{
    WORD size = pg->part->size;
    BOOLEAN stopped = stop_asked(pg, stage, 0, size);
    if (stopped)
        return TRUE;
    if (pg->port.ops->replay)
        return replay_loop(pg, stage, look, ctx);
    for (WORD addr = 0; addr < size && !stopped; addr++) {
        look(ctx, addr, read_byte(pg));
        next_address(pg);
        stopped = stop_asked(pg, stage, (WORD)(addr + 1), size);
    }
    return stopped;
}

static void keep(void *ctx, WORD addr, BYTE v)
{
    ((BYTE *)ctx)[addr] = v;
}

int xread(struct programmer *pg, BYTE *data)
{
    read_opening(pg, M_READ_CODE);
    BOOLEAN stopped = read_loop(pg, STAGE_READ, keep, data);
    xdelay(&pg->port, T_10MS);
    disable_read(pg);
    xdelay(&pg->port, T_10MS);
    return finished(pg, stopped ? CB_STOPPED : CB_OK);
}

struct comparison {
    const BYTE *data;
    const struct verify_sink *vs;
    BOOLEAN same;
};

static void compare(void *ctx, WORD addr, BYTE v)
{
    struct comparison *c = (struct comparison *)ctx;
    if (v == c->data[addr])
        return;
    if (c->vs && c->vs->mismatch)
        c->vs->mismatch(c->vs->ctx, addr, v, c->data[addr]);
    c->same = FALSE;
}

int verify(struct programmer *pg, const BYTE *data, const struct verify_sink *vs)
{
    struct comparison c = { data, vs, TRUE };
    read_opening(pg, M_READ_CODE);
    BOOLEAN stopped = read_loop(pg, STAGE_VERIFY, compare, &c);
    if (!c.same && vs && vs->end)
        vs->end(vs->ctx);
    disable_read(pg);
    return finished(pg, stopped ? CB_STOPPED : c.same ? CB_OK : CB_DIFFER);
}

static void erased(void *ctx, WORD addr, BYTE v)
{
    (void)addr;
    if (v != 0xFF)
        *(BOOLEAN *)ctx = FALSE;
}

int blank(struct programmer *pg)
{
    BOOLEAN flag = TRUE;
    read_opening(pg, M_READ_CODE);
    BOOLEAN stopped = read_loop(pg, STAGE_BLANK, erased, &flag);
    disable_read(pg);
    return finished(pg, stopped ? CB_STOPPED : flag ? CB_OK : CB_DIFFER);
}

int signature(struct programmer *pg, BYTE *sig)
{
    struct port *p = &pg->port;
    read_opening(pg, M_READ_SIG);
    sig[0] = p->ops->read_data(p); // no settle wait before the first byte
    next_address(pg);
    sig[1] = read_byte(pg);
    next_address(pg);
    sig[2] = read_byte(pg);
    disable_read(pg);
    return finished(pg, CB_OK);
}
