// SPDX-License-Identifier: GPL-2.0-or-later
// Waits on a file descriptor with a way out, for the Linux platform files.
#ifndef CHIPBURN_WAIT_H
#define CHIPBURN_WAIT_H

enum wait_result {
    WAIT_READY = 0,    // the descriptor is ready (or has hung up: the next call says)
    WAIT_TIMEOUT = -1, // the time ran out
    WAIT_STOP = -2,    // SIGTERM or SIGHUP is pending; sys_stop reports it
    WAIT_ERROR = -3    // the wait itself failed
};

// Waits until fd is ready for events (poll's POLLIN, POLLOUT), at most
// timeout_ms milliseconds. fd -1 waits for the time or a stop only.
//
// The stop signals are blocked while the program works (console.cpp); the
// wait ends at once when one of them is pending and leaves it pending, so
// that the run ends as after any other stop. A stop signal that is not
// blocked (ignored, or taken by its default action) never shows here.
enum wait_result wait_fd(int fd, short events, int timeout_ms);

// Milliseconds of CLOCK_MONOTONIC; for deadlines of the waits above.
long long wait_clock_ms(void);

#endif
