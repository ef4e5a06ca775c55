// The bench's parallel ports: LPT1 at 0x378 and LPT2 at 0x278, each with a
// data register and a control register at base + 2. CHIPBURN_SIM_PORTS
// (1, 2, 12 or empty) says which exist; both by default.
#include "../platform/platform.h"

#include <stdlib.h>
#include <string.h>

static BYTE regs[2][3];

WORD lpt_base(int n)
{
    const char *ports = getenv("CHIPBURN_SIM_PORTS");
    if (!ports)
        ports = "12";
    char digit = n == 1 ? '1' : '2';
    if (!strchr(ports, digit))
        return 0;
    return n == 1 ? 0x378 : 0x278;
}

static BYTE *reg(WORD port)
{
    if (port >= 0x378 && port <= 0x37A)
        return &regs[0][port - 0x378];
    if (port >= 0x278 && port <= 0x27A)
        return &regs[1][port - 0x278];
    return 0;
}

void outp(WORD port, BYTE value)
{
    BYTE *r = reg(port);
    if (r)
        *r = value;
}

BYTE inp(WORD port)
{
    BYTE *r = reg(port);
    return r ? *r : 0xFF;
}

void port_report(void)
{
}
