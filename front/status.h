// SPDX-License-Identifier: GPL-2.0-or-later
// The exit statuses of the command line, the menu and the one-shot run,
// besides 0 (all done), 1 (end of input) and 128 + n (stop signal n),
// which the console gives.
#ifndef CHIPBURN_FRONT_STATUS_H
#define CHIPBURN_FRONT_STATUS_H

enum {
    EXIT_DIFFER = 4, // a verify or blank check found differences
    EXIT_CHIP = 5,   // no chip, or the wrong one
    EXIT_FILE = 6,   // a file could not be read, is the wrong size, or could not be written
    EXIT_USAGE = 64, // a usage error
    EXIT_PORT = 255  // the port is absent or cannot be used
};

#endif
