// SPDX-License-Identifier: GPL-2.0-or-later
// The figures behind the per-operation ones: what a clock sample and a
// port access cost on the bench, how far back-to-back waits overrun, how
// often the machine takes the processor away from a busy loop, and how long
// program takes on the virtual clock.
#include "measure.h"
#include "../adapter/adapter.h"
#include "../device/device.h"
#include "../platform/linux/monotonic.h"
#include "../platform/platform.h"
#include "../sim/sim.h"
#include "../timing/timing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { BATCHES = 301, BATCH = 1000 };

// Median over many batches of the time per call, in ns.
static double median_ns(void (*fn)(void))
{
    static double per[BATCHES];
    for (int b = 0; b < BATCHES; b++) {
        double t0 = now_ns();
        for (int i = 0; i < BATCH; i++)
            fn();
        per[b] = (now_ns() - t0) / BATCH;
    }
    return median(per, BATCHES);
}

static volatile BIGINT sink;
static void one_tread(void) { tread(&bpg.port); }
static void one_mono(void) { sink = mono_ticks(); }
static void one_outp(void) { bpg.port.ops->write_control(&bpg.port, CTRL_IDLE); }
static void one_inp(void) { sink = bpg.port.ops->read_data(&bpg.port); }

// A progress callback that asks nothing, called as the operations call
// theirs between two bytes: through the handle, its answer tested.
static int no_stop(void *ctx, int, WORD done, WORD)
{
    *(volatile WORD *)ctx = done;
    return 0;
}
static volatile WORD progress_done;
static void one_progress(void)
{
    struct progress_sink *volatile ps = &bpg.progress;
    if (ps->step(ps->ctx, STAGE_PROGRAM, 1, 2) != 0)
        sink = 1;
}

// Port functions on an idle adapter, with and without the in-memory trace.
static void port_costs(struct costs *c, int trace)
{
    if (start_bench(0, trace) != 0)
        return;
    reset(&bpg);
    double o = median_ns(one_outp);
    double i = median_ns(one_inp);
    if (trace) {
        c->outp_trace_ns = o;
        c->inp_trace_ns = i;
    } else {
        c->outp_ns = o;
        c->inp_ns = i;
    }
    stop_bench();
}

enum { CHAIN = 4096 };

// CHAIN waits of n ticks back to back, each after a port write if asked:
// what one wait takes beyond its n ticks, in us.
static double chain_excess_us(BIGINT n, int with_outp)
{
    unsigned long long t0 = sim_ticks();
    for (int i = 0; i < CHAIN; i++) {
        if (with_outp)
            one_outp();
        xdelay(&bpg.port, n);
    }
    unsigned long long t = sim_ticks() - t0;
    return to_us(t - (unsigned long long)CHAIN * n) / CHAIN;
}

static void measure_chains(struct costs *c)
{
    static const BIGINT lengths[NCHAINS] = {100, T_100US, 130, 2 * T_100US};
    if (start_bench(0, 0) == 0) {
        for (int i = 0; i < NCHAINS; i++) {
            c->chain_ticks[i] = lengths[i];
            c->chain_us[i] = chain_excess_us(lengths[i], 0);
        }
        stop_bench();
    }
    if (start_bench(0, 1) == 0) {
        reset(&bpg);
        c->chain_outp_trace_us = chain_excess_us(T_100US, 1);
        stop_bench();
    }
}

static double raw_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

enum { MAX_STALLS = 4096 };

// Half a second of back-to-back reads of the clock source: every gap over
// 1 us between two reads is time the processor spent elsewhere.
static void measure_stalls(struct costs *c)
{
    static double len[MAX_STALLS];
    int n = 0;
    double total = 0;
    double start = raw_ns(), prev = start;
    while (prev - start < 0.5e9) {
        double t = raw_ns();
        double gap = t - prev;
        prev = t;
        if (gap <= 1000)
            continue;
        total += gap;
        if (n < MAX_STALLS)
            len[n++] = gap;
    }
    double span = prev - start;
    c->stalls_per_s = n / (span / 1e9);
    c->stall_share = total / span;
    if (n == 0)
        return;
    c->stall_median_us = median(len, n) / 1e3;
    c->stall_max_us = len[n - 1] / 1e3;
}

static void program_virtual(struct costs *c)
{
    if (start_bench(1, 0) != 0)
        return;
    BYTE buf[CODE_MAX];
    memcpy(buf, image, sizeof buf);
    double t0 = now_ns();
    program_as_menu(buf);
    c->program_virtual_s = (now_ns() - t0) / 1e9;
    c->program_virtual_ok = memcmp(sim_code(), image, code_size()) == 0;
    stop_bench();
}

void measure_costs(struct costs *c)
{
    memset(c, 0, sizeof *c);
    if (start_bench(0, 0) == 0) {
        c->tread_ns = median_ns(one_tread);
        c->mono_ns = median_ns(one_mono);
        bpg.progress.step = no_stop;
        bpg.progress.ctx = (void *)&progress_done;
        c->progress_ns = median_ns(one_progress);
        bpg.progress.step = 0;
        stop_bench();
    }
    if (start_bench(1, 0) == 0) {
        c->tread_virtual_ns = median_ns(one_tread);
        stop_bench();
    }
    port_costs(c, 0);
    port_costs(c, 1);
    measure_chains(c);
    measure_stalls(c);
    program_virtual(c);
}
