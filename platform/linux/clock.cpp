// SPDX-License-Identifier: GPL-2.0-or-later
// tinit, tend and tread of chipburn on Linux: the real clock. Nothing of
// the machine has to be set up or given back.
#include "../platform.h"
#include "monotonic.h"

void tinit(void)
{
}

void tend(void)
{
}

void tread(void)
{
    tcount = mono_ticks();
}
