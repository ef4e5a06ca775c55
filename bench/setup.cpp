// SPDX-License-Identifier: GPL-2.0-or-later
// The bench as each measurement starts it, and the units.
#include "measure.h"
#include "../adapter/adapter.h"
#include "../device/device.h"
#include "../front/progress.h"
#include "../menu/menu.h"
#include "../platform/platform.h"
#include "../sim/sim.h"
#include "../timing/timing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// The measurements share one programmer, bpg, wired to a simulated chip of the part last given to
// use_part. start_bench starts the simulator, clears bpg, opens port 1 and starts its clock, in
// that order; stop_bench stops the clock while the simulator still runs.
BYTE image[CODE_MAX];
struct programmer bpg;

static const struct part *chosen;

void use_part(const struct part *p)
{
    chosen = p;
}

const struct part *bench_part(void)
{
    return chosen ? chosen : default_part();
}

WORD code_size(void)
{
    return bench_part()->size;
}

int program_as_menu(const BYTE *buf)
{
    struct program_view view;
    show_progress(&bpg.progress, &view, &bpg.port);
    program(&bpg, buf, PROGRAM_ALL);
    // view ends with this call, so the step is cleared before bpg is used again.
    bpg.progress.step = 0;
    return bpg.long_pulses;
}

int start_bench(int virtual_clock, int keep_trace)
{
    struct sim_settings st;
    memset(&st, 0, sizeof st);
    st.ports = "1";
    st.part = bench_part()->name; // the bench takes the table's names
    st.virtual_clock = virtual_clock;
    st.keep_trace = keep_trace;
    if (sim_start(&st) != 0) {
        fprintf(stderr, "chipburn-bench: %s\n", sim_error());
        return -1;
    }
    memset(&bpg, 0, sizeof bpg);
    bpg.part = bench_part();
    struct port_error e;
    if (sim_open_port(&bpg.port, 1, &e) != CB_OK) {
        fprintf(stderr, "chipburn-bench: the bench has no LPT1\n");
        return -1;
    }
    bpg.port.ops->clock_start(&bpg.port);
    return 0;
}

void stop_bench(void)
{
    bpg.port.ops->clock_stop(&bpg.port);
    sim_stop();
}

double now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

static int cmp_double(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    // Compared, not subtracted: a difference of 0.3 would become 0 as an int.
    return x < y ? -1 : x > y;
}

double median(double *v, int n)
{
    qsort(v, n, sizeof v[0], cmp_double);
    // The caller's array is left sorted. n must be at least 1; 21 values give v[10], an even count
    // the upper of the two middle ones.
    return v[n / 2];
}

double to_ms(unsigned long long ticks)
{
    // The cast keeps the fraction that an integer division would drop.
    return ticks / (double)TICK_HZ * 1e3;
}

double to_us(unsigned long long ticks)
{
    return ticks / TICKS_PER_US;
}
