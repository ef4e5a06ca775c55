// SPDX-License-Identifier: GPL-2.0-or-later
// Making preemption of the short programming pulses unlikely on Linux:
// memory locked once, and SCHED_FIFO for just the pulse, where the process
// may have it (root, CAP_SYS_NICE or an RLIMIT_RTPRIO). Where it may not,
// nothing changes and nothing is said.
#ifndef CHIPBURN_LINUX_REALTIME_H
#define CHIPBURN_LINUX_REALTIME_H

#include "../types.h"

enum {
    RT_LOCK = 1, // mlockall
    RT_FIFO = 2  // SCHED_FIFO around each pulse
};

// Which steps rt_enter takes; both unless told otherwise (the benchmark
// measures them apart). Undoes a lock taken before; the next rt_enter
// sets up anew.
void rt_use(int steps);
// Locks memory and finds out whether SCHED_FIFO may be had, once (again
// after rt_use): at start-up, so that no pulse of P pays for it.
void rt_prepare(void);
// Just before a short pulse: rt_prepare if it has not run; then the
// process runs SCHED_FIFO if it may.
void rt_enter(void);
// Just after the pulse: back to the scheduling the process had.
void rt_leave(void);
// The steps that took effect (RT_LOCK, RT_FIFO), once rt_enter has run.
int rt_granted(void);

// A pulse under the guard, measured on the real clock (pulse.cpp): for a
// port's pulse hooks.
struct rt_pulse {
    int guarded;     // the pulse under way is a short one (at most T_110US)
    uint64_t began;  // the clock just before PROG fell
};
// Just before PROG falls for a pulse of ticks: a short one is guarded
// (rt_enter) and timed.
void rt_pulse_begin(struct rt_pulse *g, BIGINT ticks);
// Just after it rises: 1 when a short pulse took longer than T_110US.
int rt_pulse_end(struct rt_pulse *g);

#endif
