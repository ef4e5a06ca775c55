// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-sim's parallel ports: the bench's LPT1 and LPT2.
#include "sim.h"
#include "../platform/platform.h"

int lpt_open(struct port *p, int n, struct port_error *e)
{
    return sim_open_port(p, n, e);
}

// The bench has no device files: a path names no port of it (and never
// the port of a digit in the path).
int lpt_open_named(struct port *p, const char *arg, struct port_error *e)
{
    for (const char *c = arg; *c; c++) {
        if (*c == '/') {
            int r = sim_open_port(p, 0, e);
            e->why = PORT_BENCH_PATH;
            e->name = arg;
            return r;
        }
    }
    return CB_BAD_ARG;
}
