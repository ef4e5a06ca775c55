// SPDX-License-Identifier: GPL-2.0-or-later
// The timing module as at program load, on a freshly reset simulated PC.
#ifndef CHIPBURN_TEST_FIXTURE_H
#define CHIPBURN_TEST_FIXTURE_H

#include "pc.h"
#include "../../pc/pc.h"
#include "../../platform/platform.h"
#include "../../platform/port.h"
#include "../../timing/timing.h"

// A parallel port of the PC, whose clock is the timer under test.
inline struct port pit_port;

inline void load_program()
{
    pc::reset();
    tticks = 0;
    pc_port_open(&pit_port, 0x378);
    old_timer_isr = farptr{ 0, 0 };
    old_ctrlc_isr = farptr{ 0, 0 };
    old_break_isr = farptr{ 0, 0 };
}

#endif
