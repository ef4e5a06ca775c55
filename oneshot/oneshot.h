// SPDX-License-Identifier: GPL-2.0-or-later
// The one-shot run: the actions of the command line on the chip, in their
// fixed order, then the end, with a status that says how it went. A second
// front end beside the menu, on the same chip operations.
#ifndef CHIPBURN_ONESHOT_H
#define CHIPBURN_ONESHOT_H

struct args;
struct session;

// Runs a->actions on the port main has opened (s->pg) and ends the
// process: 0 when every step was done and passed, else EXIT_DIFFER,
// EXIT_CHIP, EXIT_FILE, or the console's status (end of input, a stop
// signal). s->pg->part is the -p part, or the default when none was named.
[[noreturn]] void oneshot(const struct args *a, struct session *s);

#endif
