// Parallel ports on Linux. Placeholder until the ppdev driver lands: a port
// is present when its node exists; nothing reaches the hardware yet.
#include "../platform.h"

#include <sys/stat.h>

WORD lpt_base(int n)
{
    struct stat st;
    const char *node = n == 1 ? "/dev/parport0" : "/dev/parport1";
    if (stat(node, &st) != 0)
        return 0;
    return n == 1 ? 0x378 : 0x278;
}

void outp(WORD port, BYTE value)
{
    (void)port;
    (void)value;
}

BYTE inp(WORD port)
{
    (void)port;
    return 0xFF;
}

void port_report(void)
{
}
