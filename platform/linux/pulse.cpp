// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn's programming pulses on Linux: each short one (the byte and
// lock-bit pulses of 100 us) runs with the real-time guard of realtime.cpp
// and is measured on the real clock, from a sample just before PROG falls
// to one just after it rises. That takes in the two port writes, so it
// overestimates the pulse by their time and never misses one that ran long.
#include "../platform.h"
#include "monotonic.h"
#include "realtime.h"
#include "../../timing/timing.h"

static int guarded;    // the pulse under way is a short one
static uint64_t began; // its sample before PROG fell
static int nlong;      // short pulses over T_110US since the last count

void sys_pulse_begin(BIGINT ticks)
{
    guarded = ticks <= T_110US;
    if (!guarded)
        return; // the erase pulse has a minimum only
    rt_enter();
    began = mono_ticks64();
}

void sys_pulse_end(void)
{
    if (!guarded)
        return;
    uint64_t ended = mono_ticks64();
    rt_leave();
    guarded = 0;
    if (ended - began > T_110US)
        nlong++;
}

int sys_pulses_long(void)
{
    int n = nlong;
    nlong = 0;
    return n;
}
