// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's programming pulses, as chipburn's on Linux: each short one
// measured on the bench's clock from just before PROG falls to just after
// it rises, and, on the real clock, run under the real-time guard of
// platform/linux/realtime.cpp. The stretch setting takes the processor
// away just after chosen pulses have fallen, as a busy machine would.
#include "model.h"
#include "../platform/linux/realtime.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

static int virtual_clock;
static struct stretch stretch;
static int guarded;
static TICKS began;

void pulse_start(int virtual_ticks, const struct stretch *s)
{
    virtual_clock = virtual_ticks;
    stretch = *s;
    guarded = 0;
    if (!virtual_clock)
        rt_prepare(); // its milliseconds now, not in the first pulse of P
}

void pulse_stretch(unsigned long n)
{
    for (int i = 0; i < stretch.n; i++) {
        if (stretch.pulse[i] != n)
            continue;
        if (virtual_clock) {
            clock_advance(stretch.ticks[i]);
        } else {
            TICKS until = clock_now() + stretch.ticks[i];
            while (clock_now() < until)
                ;
        }
    }
}

void pulse_hook_begin(BIGINT ticks)
{
    guarded = ticks <= T_110US;
    if (!guarded)
        return;
    if (!virtual_clock)
        rt_enter();
    began = clock_now();
}

int pulse_hook_end(void)
{
    if (!guarded)
        return 0;
    TICKS ended = clock_now();
    if (!virtual_clock)
        rt_leave();
    guarded = 0;
    return ended - began > T_110US ? 1 : 0;
}
