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

void pulse_start(struct bench *b, int virtual_ticks, const struct stretch *s)
{
    b->pulse.virtual_clock = virtual_ticks;
    b->pulse.stretch = *s;
    b->pulse.guarded = 0;
    if (!b->pulse.virtual_clock)
        rt_prepare(); // its milliseconds now, not in the first pulse of P
}

void pulse_stretch(struct bench *b, unsigned long n)
{
    const struct stretch *s = &b->pulse.stretch;
    for (int i = 0; i < s->n; i++) {
        if (s->pulse[i] != n)
            continue;
        if (b->pulse.virtual_clock) {
            clock_advance(b, s->ticks[i]);
        } else {
            TICKS until = clock_now(b) + s->ticks[i];
            while (clock_now(b) < until)
                ;
        }
    }
}

void pulse_hook_begin(struct bench *b, BIGINT ticks)
{
    b->pulse.guarded = ticks <= T_110US;
    if (!b->pulse.guarded)
        return;
    if (!b->pulse.virtual_clock)
        rt_enter();
    b->pulse.began = clock_now(b);
}

int pulse_hook_end(struct bench *b)
{
    if (!b->pulse.guarded)
        return 0;
    TICKS ended = clock_now(b);
    if (!b->pulse.virtual_clock)
        rt_leave();
    b->pulse.guarded = 0;
    return ended - b->pulse.began > T_110US ? 1 : 0;
}
