// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn's ports: ppdev nodes, by number or by path, and the bridge's
// serial devices by their path.
#include "../platform.h"
#include "bridge.h"
#include "ppdev.h"
#include "../../bridge/host/link.h"

#include <string.h>

int lpt_open(struct port *p, int n, struct port_error *e)
{
    return ppdev_open_lpt(p, n, e);
}

int lpt_open_named(struct port *p, const char *arg, struct port_error *e)
{
    if (br_is_serial(arg))
        return bridge_open(p, arg, e);
    if (!strchr(arg, '/'))
        return CB_BAD_ARG; // a port number: LPT2, 2
    return ppdev_open(p, arg, e);
}
