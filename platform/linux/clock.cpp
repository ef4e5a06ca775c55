// SPDX-License-Identifier: GPL-2.0-or-later
// tinit, tend and tread of chipburn on Linux: the real clock. Nothing of
// the machine has to be set up or given back; tinit readies the pulse
// guard (realtime.cpp), whose first set-up takes milliseconds, before the
// adapter is first driven.
#include "../platform.h"
#include "monotonic.h"
#include "realtime.h"

void tinit(void)
{
    rt_prepare();
}

void tend(void)
{
}

void tread(void)
{
    tcount = mono_ticks();
}
