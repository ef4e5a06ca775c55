// SPDX-License-Identifier: GPL-2.0-or-later
// What every front end does with a port, whatever its kind.
#include "../platform/port.h"

static void no_fault(struct port_fault *f)
{
    f->port = 0;
    f->what = 0;
    f->err = 0;
    f->count = 0;
}

BOOLEAN port_open(const struct port *p)
{
    return p->ops ? TRUE : FALSE;
}

int port_close(struct port *p, struct port_fault *f)
{
    no_fault(f);
    if (!p->ops)
        return 0;
    int n = p->ops->close(p, f);
    p->ops = 0;
    p->priv = 0;
    return n;
}

int port_faults(struct port *p, struct port_fault *f)
{
    no_fault(f);
    if (!p->ops || !p->ops->faults)
        return 0;
    return p->ops->faults(p, f);
}
