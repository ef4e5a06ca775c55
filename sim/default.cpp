// SPDX-License-Identifier: GPL-2.0-or-later
// The default bench: the bench of the chipburn-sim program (startup.cpp
// starts it from the environment before main), and the one that sim.h's
// calls without a bench act on. It is the simulator's one global, with
// the default chip file's name that its settings from the environment
// point to: every other bench is made by bench_new, and nothing else of a
// bench lives outside its struct bench.
#include "model.h"

static struct {
    struct bench bench; // zero until default_bench clears it
    char chip_name[SIM_CHIP_NAME];
} the;

struct bench *default_bench(void)
{
    if (!the.bench.cleared)
        bench_clear(&the.bench);
    return &the.bench;
}

char *default_chip_name(void)
{
    return the.chip_name;
}

// The default bench, started with default settings if it never was.
static struct bench *started(void)
{
    struct bench *b = default_bench();
    if (!b->started_once)
        bench_start(b, 0);
    return b;
}

int sim_start(const struct sim_settings *s)
{
    return bench_start(default_bench(), s);
}

void sim_stop(void)
{
    bench_stop(default_bench());
}

int sim_open_port(struct port *p, int n, struct port_error *e)
{
    return bench_open_port(started(), p, n, e);
}

void sim_outp(WORD port, BYTE value)
{
    ports_out(started(), port, value);
}

BYTE sim_inp(WORD port)
{
    return ports_in(started(), port);
}

int sim_save(void)
{
    return bench_save(default_bench());
}

int sim_chip_lost(void)
{
    return default_bench()->chip_lost;
}

const char *sim_error(void)
{
    return default_bench()->error;
}

int sim_set_fault(const char *fault)
{
    struct bench *b = default_bench();
    return parse_fault(b, fault, chip_size(b), &b->chip.fault);
}

const char *sim_part(void)
{
    return chip_part(default_bench())->name;
}

WORD sim_size(void)
{
    return chip_size(default_bench());
}

BYTE *sim_code(void)
{
    return bench_code(default_bench());
}

BYTE sim_lock(void)
{
    return bench_lock(default_bench());
}

void sim_set_lock(BYTE bits)
{
    struct bench *b = default_bench();
    b->chip.lock = bits & (LOCK_LB1 | LOCK_LB2);
    b->chip.dirty = 1;
}

WORD sim_address(void)
{
    return default_bench()->chip.addr;
}

int sim_rst(void)
{
    return default_bench()->chip.rst;
}

BYTE sim_mode(void)
{
    return default_bench()->chip.mode;
}

int sim_busy(void)
{
    struct bench *b = default_bench();
    chip_time(b, clock_now(b));
    return b->chip.busy;
}

BYTE sim_latch(void)
{
    return default_bench()->adapter.latch;
}

BYTE sim_control(void)
{
    return default_bench()->adapter.control;
}

unsigned long long sim_ticks(void)
{
    return bench_ticks(default_bench());
}

void sim_advance(unsigned long long n)
{
    bench_advance(default_bench(), n);
}

int sim_nfindings(void)
{
    return bench_nfindings(default_bench());
}

const struct finding *sim_finding(int i)
{
    return bench_finding(default_bench(), i);
}

const char *sim_trace(void)
{
    return bench_trace(default_bench());
}

const struct sim_counts *sim_counts(void)
{
    return &default_bench()->counts;
}
