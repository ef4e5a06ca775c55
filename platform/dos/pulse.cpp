// SPDX-License-Identifier: GPL-2.0-or-later
// The programming pulses under DOS: the waits are busy loops that nothing
// but the timer interrupt, 18.2 times a second for a few microseconds,
// interrupts; there is no scheduler to guard against and nothing to
// measure.
#include "../platform.h"

void sys_pulse_begin(BIGINT ticks)
{
    (void)ticks;
}

void sys_pulse_end(void)
{
}

int sys_pulses_long(void)
{
    return 0;
}
