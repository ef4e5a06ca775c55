// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's tick clock. Real: CLOCK_MONOTONIC_RAW in 1,193,182 Hz ticks,
// so a programming run takes its 9 s. Virtual: one tick per sample, so a
// wait of n ticks costs n + 1 samples and no wall time.
// Either way the bench counts ticks since its start in 64 bits for the
// trace and the VCD; a sample gives the low 32 bits of the clock, as on a PC.
#include "model.h"
#include "../platform/linux/monotonic.h"
#include "../platform/platform.h"

static int virtual_ticks;
static TICKS vticks;   // virtual: ticks since the start
static TICKS start;    // real: the clock at the start

static TICKS real_ticks(void)
{
    return mono_ticks64();
}

void clock_start(int virtual_clock)
{
    virtual_ticks = virtual_clock;
    vticks = 0;
    start = real_ticks();
}

TICKS clock_now(void)
{
    return virtual_ticks ? vticks : real_ticks() - start;
}

void clock_advance(TICKS n)
{
    if (virtual_ticks)
        vticks += n;
}

BIGINT clock_sample(void)
{
    sim_autostart();
    counts.samples++;
    if (virtual_ticks)
        return (BIGINT)++vticks;
    return (BIGINT)real_ticks(); // modulo 2^32
}
