// SPDX-License-Identifier: GPL-2.0-or-later
// Waits on a file descriptor with a way out: readiness, a time limit, or a
// pending stop signal, whichever comes first. The stop signals are watched
// through a signalfd that is never read, so they stay pending for
// sys_stop and for the console's next wait.
#include "wait.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

long long wait_clock_ms(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0; // cannot fail for CLOCK_MONOTONIC; no deadline is then moved
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// A signalfd for the stop signals that are blocked now; -1 when none is.
static int stop_watch(int *err)
{
    *err = 0;
    sigset_t blocked;
    if (sigprocmask(SIG_BLOCK, NULL, &blocked) != 0) {
        *err = 1;
        return -1;
    }
    sigset_t stops;
    sigemptyset(&stops);
    if (sigismember(&blocked, SIGTERM) == 1)
        sigaddset(&stops, SIGTERM);
    if (sigismember(&blocked, SIGHUP) == 1)
        sigaddset(&stops, SIGHUP);
    if (sigisemptyset(&stops))
        return -1;
    int fd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        *err = 1;
    return fd;
}

enum wait_result wait_fd(int fd, short events, int timeout_ms)
{
    int err;
    int sfd = stop_watch(&err);
    if (err)
        return WAIT_ERROR;
    struct pollfd p[2];
    int n = 0;
    int sig_at = -1;
    if (fd >= 0) {
        p[n].fd = fd;
        p[n].events = events;
        p[n].revents = 0;
        n++;
    }
    if (sfd >= 0) {
        sig_at = n;
        p[n].fd = sfd;
        p[n].events = POLLIN;
        p[n].revents = 0;
        n++;
    }
    long long deadline = wait_clock_ms() + timeout_ms;
    enum wait_result result;
    for (;;) {
        long long left = deadline - wait_clock_ms();
        if (left < 0)
            left = 0;
        int r = poll(p, (nfds_t)n, (int)left);
        if (r < 0 && errno == EINTR)
            continue; // a signal with a handler that is no stop
        if (r < 0) {
            result = WAIT_ERROR;
        } else if (sig_at >= 0 && p[sig_at].revents) {
            result = WAIT_STOP; // a stop before readiness: the stop wins
        } else if (r > 0) {
            result = WAIT_READY;
        } else {
            result = WAIT_TIMEOUT;
        }
        break;
    }
    if (sfd >= 0 && close(sfd) != 0 && result == WAIT_READY)
        result = WAIT_ERROR;
    return result;
}
