// SPDX-License-Identifier: GPL-2.0-or-later
// What the benchmark's files share: the bench set up for one measurement,
// units, and the figures that are not per operation.
#ifndef CHIPBURN_BENCH_MEASURE_H
#define CHIPBURN_BENCH_MEASURE_H

#include "../adapter/adapter.h"
#include "../device/parts.h"
#include "../platform/platform.h"

static const double TICKS_PER_US = TICK_HZ / 1e6;

// A new bench on LPT1 (real or virtual clock, trace kept in memory or not),
// bpg's port on it, the clock started. Returns 0, or -1 after a message.
int start_bench(int virtual_clock, int keep_trace);
void stop_bench(void);

double now_ns(void); // CLOCK_MONOTONIC, for wall times
double median(double *v, int n); // sorts v
double to_ms(unsigned long long ticks);
double to_us(unsigned long long ticks);

extern BYTE image[CODE_MAX]; // what program writes and verify expects
// The part on the bench (the AT89C2051 unless chosen): its code size, the
// length of every loop. start_bench puts that part into the socket.
void use_part(const struct part *p);
const struct part *bench_part(void);
WORD code_size(void);
// The programmer every measurement drives, with bench_part().
extern struct programmer bpg;
// P as the menu runs it: with its line and progress line. The pulses it
// measured long.
int program_as_menu(const BYTE *buf);

enum { NCHAINS = 4 };

struct costs {
    double tread_ns, mono_ns, tread_virtual_ns; // one clock sample
    double progress_ns; // one progress callback between two bytes
    double outp_ns, inp_ns, outp_trace_ns, inp_trace_ns; // one port access
    double program_virtual_s; // wall time of program on the virtual clock
    int program_virtual_ok;   // and the chip then holds the image
    // waits of chain_ticks[i] back to back: excess of one wait, us
    BIGINT chain_ticks[NCHAINS];
    double chain_us[NCHAINS];
    double chain_outp_trace_us; // 119 ticks, each after a traced outp
    // a busy loop on the clock source: gaps over 1 us between two reads
    double stalls_per_s, stall_median_us, stall_max_us, stall_share;
};

void measure_costs(struct costs *c);

// Intel HEX files of the largest part (4 KB): the median wall time of one
// save and of one load, in a new folder under /tmp; -1 where it failed.
struct file_costs {
    double hex_save_ms, hex_load_ms;
    int ok; // the load gave back what was saved
};

void measure_files(struct file_costs *c);

// chipburn-sim's menu from its start to its end, as an operator starts it
// and leaves at once (a key for the power-up texts, X, a key for the
// power-down ones), on the virtual clock, so that what is timed is the
// program's own work: the median wall time in Italian (ms[0]: the C
// locale, no catalogue) and in English (ms[1]: the build's catalogue), or
// -1 for a language one of whose runs did not end with status 0 or did not
// show its menu in that language (the first such reason in note).
struct startup_costs {
    double ms[2];
    char note[160];
};

void measure_startup(const char *sim_bin, const char *localedir, struct startup_costs *c);

#endif
