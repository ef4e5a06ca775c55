// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's parallel ports: LPT1 at 0x378 and LPT2 at 0x278, each with a
// data register at base and a control register at base + 2. The adapter
// answers on every port that exists (the program drives only the one it
// chose). Other addresses read 0xFF and take no writes.
#include "model.h"
#include "../platform/platform.h"

#include <stdio.h>

static int lpt1 = 1, lpt2 = 1;

enum { REG_DATA = 0, REG_STATUS = 1, REG_CONTROL = 2, REG_NONE = -1 };

void ports_set(int one, int two)
{
    lpt1 = one;
    lpt2 = two;
}

WORD lpt_base(int n)
{
    sim_autostart();
    if (n == 1 && lpt1)
        return 0x378;
    if (n == 2 && lpt2)
        return 0x278;
    return 0;
}

// The bench has no device files: a path names no port of it (and never
// the port of a digit in the path).
int lpt_named(const char *arg, WORD *base)
{
    for (const char *p = arg; *p; p++) {
        if (*p == '/') {
            fprintf(stderr, "chipburn-sim: %s: il banco ha solo le porte 1 e 2.\n", arg);
            *base = 0;
            return 1;
        }
    }
    return 0;
}

static int reg(WORD port)
{
    if (lpt1 && port >= 0x378 && port <= 0x37A)
        return port - 0x378;
    if (lpt2 && port >= 0x278 && port <= 0x27A)
        return port - 0x278;
    return REG_NONE;
}

void outp(WORD port, BYTE value)
{
    sim_autostart();
    int r = reg(port);
    if (r != REG_DATA && r != REG_CONTROL)
        return; // the status register is read-only
    sim_sync();
    counts.outs++;
    trace_access('W', r == REG_DATA ? 'D' : 'C', value);
    if (r == REG_DATA)
        adapter_out_data(value);
    else
        adapter_out_control(value);
}

BYTE inp(WORD port)
{
    sim_autostart();
    int r = reg(port);
    if (r == REG_NONE)
        return 0xFF;
    sim_sync();
    counts.ins++;
    BYTE v;
    char name;
    if (r == REG_DATA) {
        v = adapter_in_data();
        name = 'D';
    } else if (r == REG_CONTROL) {
        v = adapter.control;
        name = 'C';
    } else {
        v = 0x7F; // status: nothing wired
        name = 'S';
    }
    trace_access('R', name, v);
    if (r == REG_DATA && (adapter.control & CB_DIR))
        check_read();
    return v;
}

void port_report(void)
{
}
