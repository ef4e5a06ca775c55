// SPDX-License-Identifier: GPL-2.0-or-later
// Internal to device/: the progress report between two bytes, and the
// end of an operation.
#ifndef CHIPBURN_DEVICE_STEPS_H
#define CHIPBURN_DEVICE_STEPS_H

#include "device.h"

// Reports done of total for stage; TRUE when the caller is asked to stop
// (never once done == total: the operation is over).
static inline BOOLEAN stop_asked(struct programmer *pg, int stage, WORD done, WORD total)
{
    const struct progress_sink *ps = &pg->progress;
    if (!ps->step)
        return FALSE;
    return ps->step(ps->ctx, stage, done, total) != 0 && done < total ? TRUE : FALSE;
}

// An operation's result, once the port has carried out all it was sent:
// on a port whose board runs the accesses after they are made (the bridge),
// "done" means done on the board.
static inline int finished(struct programmer *pg, int result)
{
    struct port *p = &pg->port;
    if (p->ops->drain)
        p->ops->drain(p);
    return result;
}

#endif
