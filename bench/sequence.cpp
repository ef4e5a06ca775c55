// The expected accesses and waits, primitive by primitive, written from the
// adapter's register contract (not from the core's code).
#include "sequence.h"

#include <stdio.h>
#include <stdlib.h>

enum {
    W_1MS = 1193,
    W_10MS = 11931,
    W_15MS = 17897,
    W_3MS = 3579,
    W_100US = 119,
    W_10US = 11
};

// control register bits
enum { XTAL1 = 0x01, LATCH = 0x02, PROG = 0x04, IDLE = 0x08, READ = 0x20 };

BIGINT rule_ticks(int us)
{
    double t = us * 1.19318;
    return (BIGINT)t;
}

static void put(struct sequence *s, char rw, char reg, BYTE value)
{
    if (s->n >= SEQ_MAX) {
        fputs("chipburn-bench: sequence table too small\n", stderr);
        abort();
    }
    s->acc[s->n].rw = rw;
    s->acc[s->n].reg = reg;
    s->acc[s->n].value = value;
    s->after[s->n] = 0;
    s->nwaits[s->n] = 0;
    s->n++;
}

static void wctrl(struct sequence *s) { put(s, 'W', 'C', s->ctrl); }
static void wdata(struct sequence *s, BYTE v) { put(s, 'W', 'D', v); }
static void rdata(struct sequence *s) { put(s, 'R', 'D', 0); }

// A wait always follows an access: every operation starts with one.
static void wait(struct sequence *s, BIGINT ticks)
{
    s->after[s->n - 1] += ticks;
    s->nwaits[s->n - 1]++;
}

static void start(struct sequence *s)
{
    s->n = 0;
    s->ctrl = 0;
    s->data = 0;
}

// latch clock: bit 1 down, wait, bit 1 up
static void latch_clock(struct sequence *s, BIGINT low)
{
    s->ctrl &= (BYTE)~LATCH;
    wctrl(s);
    wait(s, low);
    s->ctrl |= LATCH;
    wctrl(s);
}

static void m_reset(struct sequence *s)
{
    s->data = 0xF7;
    s->ctrl = 0x0D;
    wctrl(s);
    wait(s, W_1MS);
    wdata(s, s->data);
    wait(s, W_1MS);
    latch_clock(s, W_10MS);
    wait(s, W_10MS);
}

static void m_enable_read(struct sequence *s)
{
    s->ctrl |= READ;
    wctrl(s);
    wait(s, W_1MS);
}

static void m_disable_read(struct sequence *s)
{
    s->ctrl &= (BYTE)~IDLE;
    wctrl(s);
    wait(s, W_1MS);
    s->ctrl &= (BYTE)~READ;
    wctrl(s);
}

static void m_set_function(struct sequence *s, BYTE func)
{
    s->data = func | 0x10;
    wdata(s, s->data);
    wait(s, W_1MS);
    latch_clock(s, W_10MS);
    wait(s, W_1MS);
    if (func == 3 || func == 0) {
        m_enable_read(s);
        wait(s, W_1MS);
    }
    s->ctrl &= (BYTE)~IDLE;
    wctrl(s);
}

static void m_rst(struct sequence *s, int ordinary)
{
    if (ordinary)
        s->data |= 0x10;
    else
        s->data &= (BYTE)~0x10;
    wdata(s, s->data);
    wait(s, W_10MS);
    latch_clock(s, W_10MS);
    wait(s, W_10MS);
}

static void m_pulse(struct sequence *s, BYTE bit, int us)
{
    s->ctrl &= (BYTE)~bit;
    wctrl(s);
    wait(s, rule_ticks(us));
    s->ctrl |= bit;
    wctrl(s);
}

void seq_erase(struct sequence *s)
{
    start(s);
    m_reset(s);
    m_set_function(s, 8);
    m_rst(s, 0);
    wait(s, W_15MS);
    m_pulse(s, PROG, 10000);
    wait(s, W_10US);
    m_reset(s);
    wait(s, W_15MS);
}

void seq_program(struct sequence *s, const BYTE *image)
{
    start(s);
    m_reset(s);
    m_set_function(s, 7);
    m_rst(s, 0);
    wait(s, W_15MS);
    for (int addr = 0; addr < CODE_SIZE; addr++) {
        wdata(s, image[addr]);
        wait(s, W_100US);
        m_pulse(s, PROG, 100);
        wait(s, W_3MS);
        m_pulse(s, XTAL1, 1000);
        wait(s, W_100US);
    }
    m_rst(s, 1);
    wait(s, W_15MS);
    m_reset(s);
    wait(s, W_15MS);
}

void seq_lock(struct sequence *s, int lbit)
{
    start(s);
    m_reset(s);
    m_set_function(s, lbit == 1 ? 15 : 12);
    wait(s, W_10MS);
    m_rst(s, 0);
    wait(s, W_15MS);
    m_pulse(s, PROG, 100);
    wait(s, W_10US);
    m_reset(s);
    wait(s, W_15MS);
}

static void read_opening(struct sequence *s, BYTE mode)
{
    m_reset(s);
    m_set_function(s, mode);
    wait(s, W_10MS);
    m_enable_read(s);
    wait(s, W_10MS);
}

static void read_all(struct sequence *s)
{
    for (int addr = 0; addr < CODE_SIZE; addr++) {
        wait(s, W_100US);
        rdata(s);
        m_pulse(s, XTAL1, 100);
    }
}

void seq_xread(struct sequence *s)
{
    start(s);
    read_opening(s, 3);
    read_all(s);
    wait(s, W_10MS);
    m_disable_read(s);
    wait(s, W_10MS);
}

void seq_verify(struct sequence *s)
{
    start(s);
    read_opening(s, 3);
    read_all(s);
    m_disable_read(s);
}

void seq_blank(struct sequence *s)
{
    seq_verify(s); // the same lines; only the use of the bytes differs
}

void seq_signature(struct sequence *s)
{
    start(s);
    read_opening(s, 0);
    rdata(s);
    m_pulse(s, XTAL1, 100);
    wait(s, W_100US);
    rdata(s);
    m_pulse(s, XTAL1, 100);
    wait(s, W_100US);
    rdata(s);
    m_disable_read(s);
}

unsigned long long seq_bound(const struct sequence *s)
{
    unsigned long long sum = 0;
    for (int i = 0; i < s->n; i++)
        sum += s->after[i];
    return sum;
}
