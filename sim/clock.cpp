// The bench's tick clock: the real one by default, or with
// CHIPBURN_SIM_CLOCK=virtual a clock that advances one tick per sample, so
// that a wait of n ticks costs n samples and no wall time.
#include "../timing/timing.h"
#include "../platform/linux/linux.h"

#include <stdlib.h>
#include <string.h>

static int virtual_clock;
static BIGINT vticks;

void tinit(void)
{
    const char *c = getenv("CHIPBURN_SIM_CLOCK");
    virtual_clock = c && strcmp(c, "virtual") == 0;
}

void tend(void)
{
}

void tread(void)
{
    if (virtual_clock)
        tcount = ++vticks;
    else
        tcount = mono_ticks();
}
