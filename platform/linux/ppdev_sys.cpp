// SPDX-License-Identifier: GPL-2.0-or-later
// The system calls behind ppdev.cpp.
#include "ppdev.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/major.h>
#include <linux/ppdev.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

int pp_kind(const char *node, int fd, int *n)
{
    struct stat st;
    if ((fd >= 0 ? fstat(fd, &st) : stat(node, &st)) != 0)
        return -1;
    if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != PP_MAJOR)
        return PP_OTHER;
    *n = (int)minor(st.st_rdev);
    return PP_PORT;
}

int pp_open(const char *node)
{
    int fd;
    do {
        fd = open(node, O_RDWR | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int pp_lock(int fd)
{
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : 0;
}

// A /proc/locks line of a held flock lock, "1: FLOCK  ADVISORY  WRITE 1234
// 00:05:321 0 EOF", or of a waiter ("1: -> FLOCK ..."): the holder's PID
// when the line is a held lock of the file named by id ("00:05:321": the
// device of its file system in hex, then the inode number).
static long holder_in(const char *line, const char *id)
{
    char kind[16], pid[24], file[64];
    int n = 0;
    if (sscanf(line, "%*[^:]: %15s %*s %*s %23s %63s%n", kind, pid, file, &n) != 3 || n == 0)
        return 0;
    if (strcmp(kind, "FLOCK") != 0 || strcmp(file, id) != 0)
        return 0;
    char *end;
    long p = strtol(pid, &end, 10);
    return *end == 0 && p > 0 ? p : 0;
}

long pp_lock_holder(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return 0;
    char id[64];
    snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
             (unsigned long)st.st_ino);
    FILE *f = fopen("/proc/locks", "re");
    if (!f)
        return 0;
    char line[256];
    long pid = 0;
    while (!pid && fgets(line, sizeof line, f))
        pid = holder_in(line, id);
    if (fclose(f) != 0)
        return 0; // a read that went wrong names nobody
    return pid;
}

// The claim's wait: PPCLAIM sleeps interruptibly until the port is free, so
// a timer signal or a stop signal ends it with EINTR. While it sleeps,
// ppdev holds its one driver-wide lock and every other ppdev user waits
// too: the wait must stay short.
static volatile sig_atomic_t timed_out;
static volatile sig_atomic_t stop_sig;

static void on_timer(int)
{
    timed_out = 1;
}

static void on_stop(int sig)
{
    stop_sig = sig;
}

static const int STOPS[] = { SIGTERM, SIGHUP, SIGINT };
enum { NSTOPS = sizeof STOPS / sizeof STOPS[0] };

struct claim_setup {
    struct sigaction timer_old;
    struct sigaction stop_old[NSTOPS];
    int stop_set[NSTOPS];
    int timer_set;
    int mask_set;
    sigset_t mask_old;
};

// Puts back what set_up changed: 0, or -1 with errno set.
static int undo(struct claim_setup *c)
{
    int r = 0, err = 0;
    struct itimerval off;
    memset(&off, 0, sizeof off);
    if (c->timer_set && setitimer(ITIMER_REAL, &off, NULL) != 0) {
        r = -1;
        err = errno;
    }
    // The timer is off: nothing can raise SIGALRM before its action is back.
    if (c->mask_set && sigprocmask(SIG_SETMASK, &c->mask_old, NULL) != 0) {
        r = -1;
        err = errno;
    }
    for (int i = 0; i < NSTOPS; i++) {
        if (c->stop_set[i] && sigaction(STOPS[i], &c->stop_old[i], NULL) != 0) {
            r = -1;
            err = errno;
        }
    }
    if (c->timer_set && sigaction(SIGALRM, &c->timer_old, NULL) != 0) {
        r = -1;
        err = errno;
    }
    errno = err;
    return r;
}

// Catches the timer and the stop signals (no SA_RESTART: the claim must
// end), lets them through and starts the timer: 0, or -1 with errno set.
static int set_up(struct claim_setup *c, int ms)
{
    memset(c, 0, sizeof *c);
    timed_out = 0;
    stop_sig = 0;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_timer;
    if (sigaction(SIGALRM, &sa, &c->timer_old) != 0)
        return -1;
    c->timer_set = 1;
    sigset_t open;
    sigemptyset(&open);
    sigaddset(&open, SIGALRM);
    sa.sa_handler = on_stop;
    for (int i = 0; i < NSTOPS; i++) {
        struct sigaction old;
        if (sigaction(STOPS[i], NULL, &old) != 0)
            return -1;
        if (old.sa_handler == SIG_IGN)
            continue; // nohup: it stays ignored
        if (sigaction(STOPS[i], &sa, &c->stop_old[i]) != 0)
            return -1;
        c->stop_set[i] = 1;
        sigaddset(&open, STOPS[i]);
    }
    if (sigprocmask(SIG_UNBLOCK, &open, &c->mask_old) != 0)
        return -1;
    c->mask_set = 1;
    struct itimerval t;
    memset(&t, 0, sizeof t);
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = (long)(ms % 1000) * 1000L;
    return setitimer(ITIMER_REAL, &t, NULL);
}

int pp_claim(int fd, int ms, int *sig)
{
    *sig = 0;
    struct claim_setup c;
    int r = set_up(&c, ms);
    int err = errno;
    // A stop signal that came before (it was blocked until now) is taken
    // as soon as set_up lets it through.
    while (r == 0) {
        if (stop_sig || timed_out) {
            r = -1;
            err = stop_sig ? EINTR : ETIMEDOUT;
            *sig = stop_sig;
            break;
        }
        if (ioctl(fd, PPCLAIM, 0) == 0)
            break;
        if (errno != EINTR) {
            r = -1;
            err = errno;
        }
    }
    int late = r == 0 ? stop_sig : 0; // came just after the claim
    if (undo(&c) != 0 && r == 0) {
        r = -1; // the port is held, but the signals are not as they were
        err = errno;
    }
    // Left pending for the program's own handling, as if it had come a
    // moment later.
    if (r == 0 && late && raise(late) != 0) {
        r = -1;
        err = errno;
    }
    errno = err;
    return r;
}

int pp_ioctl(int fd, unsigned long req, void *arg)
{
    int r;
    do {
        r = ioctl(fd, req, arg);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : 0;
}

int pp_close(int fd)
{
    return close(fd); // never repeated: Linux has closed fd even on EINTR
}

int pp_read(const char *path, char *buf, int size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n;
    do {
        n = read(fd, buf, (size_t)size - 1);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    int closed = close(fd);
    if (n >= 0 && closed != 0) {
        err = errno;
        n = -1;
    }
    if (n < 0) {
        errno = err;
        return -1;
    }
    buf[n] = 0;
    return (int)n;
}
