// SPDX-License-Identifier: GPL-2.0-or-later
// The figures of the programming pulses on the real clock: how many ran
// longer than the datasheet's 110 us per full program, with and without
// the real-time guard (mlockall, SCHED_FIFO around each pulse), and what
// the progress line on a pseudo-terminal costs program.
#ifndef CHIPBURN_BENCH_PULSES_H
#define CHIPBURN_BENCH_PULSES_H

enum { MAX_RUNS = 20, NMODES = 4 };

// One way of running the pulses: which real-time steps are asked for.
struct pulse_mode {
    const char *name; // none, lock, fifo, both
    int steps;        // RT_LOCK | RT_FIFO
    int wanted;       // measured in this run of the benchmark
    int granted;      // what took effect
    int nruns;
    int measured[MAX_RUNS]; // over 110 us as the program measures them
    int checker[MAX_RUNS];  // as the bench's checker saw them
    long worst[MAX_RUNS];   // longest pulse of the run, ticks
    long csw[MAX_RUNS];     // involuntary context switches
    double ratio[MAX_RUNS]; // program's time / its bound
};

extern struct pulse_mode pulse_modes[NMODES];

// "none,both" and the like: marks the modes to measure. 0, or -1 for a
// name that is none of them.
int pulse_modes_choose(const char *list);
// runs full programs on the real clock for every chosen mode, untraced.
void measure_pulses(int runs, unsigned long long bound);

struct progress_cost {
    int pairs;
    double on, off;        // mean ratio with and without the line
    unsigned long updates; // status lines written, all runs
    unsigned long lost;    // of them not taken whole by the terminal
    int ok;                // the pseudo-terminal worked
};

// Pairs of full programs, the progress line on (a pseudo-terminal whose
// other side is read at once) and off, in turn.
void measure_progress(int pairs, unsigned long long bound, struct progress_cost *c);

#endif
