// SPDX-License-Identifier: GPL-2.0-or-later
// The one-shot run: the actions of the command line on the chip, in their
// fixed order, then the end, with a status that says how it went. A second
// front end beside the menu, on the same chip operations.
#ifndef CHIPBURN_ONESHOT_H
#define CHIPBURN_ONESHOT_H

#include "../platform/types.h"

struct args;
struct session;

// The image buffers of a one-shot run besides the session's (which holds
// the -w image): the -c image and the chip's contents for -r. CODE_MAX
// bytes each, owned by main.
struct oneshot_buffers {
    BYTE *cimage;
    BYTE *chip;
};

// Runs a->actions on the port main has chosen (pdata, pctrl) and ends the
// process: 0 when every step was done and passed, else EXIT_DIFFER,
// EXIT_CHIP, EXIT_FILE, or the console's status (end of input, a stop
// signal). s->part is the -p part, or the default when none was named.
[[noreturn]] void oneshot(const struct args *a, struct session *s, const struct oneshot_buffers *b);

#endif
