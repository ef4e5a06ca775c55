// xdelay and the microseconds-to-ticks rule: the same on every platform,
// over whichever tread the executable links.
#include "timing.h"

BIGINT tcount;

void xdelay(BIGINT xcount)
{
    tread();
    BIGINT count0 = tcount;
    do {
        tread();
    } while ((BIGINT)(tcount - count0) < xcount);
}

BIGINT us2ticks(int time)
{
    double ticks = time * 1.19318;
    return (BIGINT)ticks;
}
