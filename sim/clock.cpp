// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's tick clock. Real: CLOCK_MONOTONIC_RAW in 1,193,182 Hz ticks,
// so a programming run takes its 9 s. Virtual: one tick per sample, so a
// wait of n ticks costs n + 1 samples and no wall time.
// Either way the bench counts ticks since its start in 64 bits for the
// trace and the VCD; a sample gives the low 32 bits of the clock, as on a PC.
#include "model.h"
#include "../platform/linux/monotonic.h"
#include "../platform/platform.h"

static TICKS real_ticks(void)
{
    return mono_ticks64();
}

void clock_start(struct bench *b, int virtual_clock)
{
    b->clock.virtual_ticks = virtual_clock;
    b->clock.vticks = 0;
    b->clock.start = real_ticks();
}

TICKS clock_now(struct bench *b)
{
    return b->clock.virtual_ticks ? b->clock.vticks : real_ticks() - b->clock.start;
}

void clock_advance(struct bench *b, TICKS n)
{
    if (b->clock.virtual_ticks)
        b->clock.vticks += n;
}

BIGINT clock_sample(struct bench *b)
{
    b->counts.samples++;
    if (b->clock.virtual_ticks)
        return (BIGINT)++b->clock.vticks;
    return (BIGINT)real_ticks(); // modulo 2^32
}
