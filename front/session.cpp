// SPDX-License-Identifier: GPL-2.0-or-later
// The session's steps that every front end takes alike.
#include "session.h"
#include "texts.h"
#include "../platform/platform.h"

#include <string.h>

// Carries one run from port to exit over the shared handle s->pg. The order matters: session_port
// opens the port, session_start takes its clock and idles the adapter, on_chip runs operations,
// then session_stop and session_exit give things back. A name the platform doesn't know falls back
// to its first 1 or 2, so "LPT2" opens port 2.
int session_port(struct session *s, const char *arg, struct port_error *e)
{
    struct port *p = &s->pg->port;
    int r = lpt_open_named(p, arg, e);
    // Any other result is final, so a named port that failed to open is not retried by number.
    if (r != CB_BAD_ARG)
        return r;
    const char *pch = strpbrk(arg, "12");
    if (!pch)
        return CB_BAD_ARG;
    return lpt_open(p, *pch == '1' ? 1 : 2, e);
}

void session_start(struct session *s)
{
    struct port *p = &s->pg->port;
    p->ops->clock_start(p);
    disable_traps();
    idle(s->pg);
}

void session_stop(struct session *s)
{
    struct port *p = &s->pg->port;
    // The break keys come back even when no port was opened.
    if (port_open(p))
        p->ops->clock_stop(p);
    enable_traps();
}

void session_exit(struct session *s, int status)
{
    struct port_fault f;
    if (port_close(&s->pg->port, &f))
        port_release_failed(&f);
    sys_exit(status);
}

int on_chip(struct session *s, int op, const struct chip_args *a, BOOLEAN tell)
{
    struct programmer *pg = s->pg;
    // An op outside the table keeps this result.
    int r = CB_BAD_ARG;
    con_nowait(1);
    switch (op) {
    case CHIP_SIGNATURE:
        r = signature(pg, a->sig);
        break;
    case CHIP_ERASE:
        r = erase(pg);
        break;
    case CHIP_PROGRAM:
        r = program(pg, a->image, a->how);
        break;
    case CHIP_READ:
        r = xread(pg, a->out);
        break;
    case CHIP_VERIFY:
        r = verify(pg, a->image, a->vs);
        break;
    case CHIP_BLANK:
        r = blank(pg);
        break;
    case CHIP_LOCK:
        r = lock(pg, a->lbit);
        break;
    default:
        break;
    }
    // Must come before con_nowait(0), so that its output cannot block either.
    if (a->show)
        a->show(a->ctx, r);
    con_nowait(0);
    if (tell)
        tell_faults(s);
    return r;
}

void tell_faults(struct session *s)
{
    struct port_fault f;
    if (port_faults(&s->pg->port, &f))
        port_failed(&f);
}
