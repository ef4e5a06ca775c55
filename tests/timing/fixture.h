// SPDX-License-Identifier: GPL-2.0-or-later
// The timing module as at program load, on a freshly reset simulated PC.
#ifndef CHIPBURN_TEST_FIXTURE_H
#define CHIPBURN_TEST_FIXTURE_H

#include "pc.h"
#include "../../pc/pc.h"
#include "../../platform/platform.h"
#include "../../timing/timing.h"

inline void load_program()
{
    pc::reset();
    tticks = 0;
    tcount = 0;
    old_timer_isr = farptr{ 0, 0 };
    old_ctrlc_isr = farptr{ 0, 0 };
    old_break_isr = farptr{ 0, 0 };
}

#endif
