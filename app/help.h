// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of the command line itself.
#ifndef CHIPBURN_APP_HELP_H
#define CHIPBURN_APP_HELP_H

struct part;

// The texts of the informational arguments: info(RUN_HELP, part) or
// info(RUN_VERSION, part) (see front/args.h), on standard output.
void info(int what, const struct part *part);
// The usage, on the error stream, after a usage error.
void usage(void);
// An unknown -p name, on the error stream: one line with the known parts.
void unknown_part(const char *name);

#endif
