// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn's programming pulses on Linux: each short one (the byte and
// lock-bit pulses of 100 us) runs with the real-time guard of realtime.cpp
// and is measured on the real clock, from a sample just before PROG falls
// to one just after it rises. That takes in the two port writes, so it
// overestimates the pulse by their time and never misses one that ran long.
#include "monotonic.h"
#include "realtime.h"
#include "../../timing/timing.h"

void rt_pulse_begin(struct rt_pulse *g, BIGINT ticks)
{
    g->guarded = ticks <= T_110US;
    if (!g->guarded)
        return; // the erase pulse has a minimum only
    rt_enter();
    g->began = mono_ticks64();
}

int rt_pulse_end(struct rt_pulse *g)
{
    if (!g->guarded)
        return 0;
    uint64_t ended = mono_ticks64();
    rt_leave();
    g->guarded = 0;
    return ended - g->began > T_110US ? 1 : 0;
}
