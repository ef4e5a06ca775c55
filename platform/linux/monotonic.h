// SPDX-License-Identifier: GPL-2.0-or-later
// The real clock source on Linux (library chipburn_monoclock): ticks of
// TICK_HZ (platform.h) from CLOCK_MONOTONIC_RAW. chipburn's tread, the
// simulator's real clock and the benchmark take their time from it; it is
// the one part of platform/linux, with realtime.h, meant for use outside.
#ifndef CHIPBURN_LINUX_MONOTONIC_H
#define CHIPBURN_LINUX_MONOTONIC_H

#include "../types.h"

// Ticks since an arbitrary start (the system's boot): the whole count, and
// modulo 2^32 as the tick clock takes it.
uint64_t mono_ticks64(void);
BIGINT mono_ticks(void);

#endif
