// SPDX-License-Identifier: GPL-2.0-or-later
// The process on Linux: its standard descriptors at start, the signals
// that can end it, and how it dies.
//
// Stop signals (SIGTERM, SIGHUP) only request a stop: the command in
// progress runs to its end and the run leaves through the shut-down
// sequence with 128 + n. Every other signal whose default is to end the
// process ends it, by that signal, but never in the middle of a command:
// like the stops, it is blocked while the program works and let through
// only while it waits (for input, or for output to be taken). Dying, the
// program gives the terminal its settings and colours back and runs its
// exit handlers (the bench closes its trace and its VCD, the port is
// released), then takes the signal with its default action.
//
// A fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT)
// cannot wait: the terminal is given back at once and the fault then takes
// the action it had before (the default, or a sanitizer's report). The same
// signals sent by another process (kill) wait like the others.
//
// SIGTSTP (kill -TSTP, or the suspend key where it is in force) suspends the run
// where it waits, never in the middle of a command: the terminal's
// settings and colours are given back first, and taken again once the
// run is continued (SIGCONT). From disable_traps to enable_traps it is
// ignored (traps.cpp).
//
// SIGTTIN and SIGTTOU, which stop a run in the background that reads from
// its terminal, changes its settings or (with stty tostop) writes to it,
// keep their default, but never act inside a chip operation: from
// con_nowait(1) to con_nowait(0) they are blocked (sig_hold_jobs), so the
// operation's text goes out as to a terminal in the foreground, and one
// sent meanwhile stops the run once the operation is over. A read lets
// them through again (V's mismatch pages, the one wait inside an
// operation, wait for their key like any other), as it must: a run in the
// background cannot read its terminal otherwise.
//
// A signal ignored at start (nohup, a background job) stays ignored. SIGPIPE
// is ignored for the whole run: a closed output is an output failure that
// the console reports through the exit status, never a death. So is
// SIGXFSZ: a file size limit (ulimit -f) makes a write fail, and the save
// that made it reports it as any other failed write.
#include "linux.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static const int STOPS[] = { SIGTERM, SIGHUP };
static const int ENDS[] = {
    SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
static const int FAULTS[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT };
enum { NFAULTS = sizeof FAULTS / sizeof FAULTS[0] };

static int started;
static sigset_t caught;    // blocked while the program works
static sigset_t wait_mask; // the mask while it waits
static volatile sig_atomic_t stop_sig; // the last stop signal taken
static volatile sig_atomic_t end_sig;  // a signal that ends the process
static volatile sig_atomic_t tstp_sig; // a SIGTSTP to act on
static int dying;                      // the signal to take at exit
static sigset_t jobs;                  // SIGTTIN and SIGTTOU, unless blocked at start
static int jobs_held;
static struct sigaction fault_old[NFAULTS];

// A descriptor that was closed at start is opened on /dev/null for reading:
// its number is taken, so that no file the program opens becomes its
// standard input or output, and writing to it still fails as it would
// have (the console reports that through the exit status).
static void standard_descriptors(void)
{
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int nfd = open("/dev/null", O_RDONLY);
        if (nfd == fd)
            continue;
        // Without /dev/null the descriptors cannot be kept apart: the
        // console could write into one of the program's own files.
        _exit(EXIT_OUTPUT);
    }
}

// Registered before any other exit handler, so it runs after all of them.
static void die_at_exit(void)
{
    if (!dying)
        return;
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, dying);
    if (sigaction(dying, &dfl, NULL) == 0 && sigprocmask(SIG_UNBLOCK, &one, NULL) == 0)
        raise(dying);
    // Still here: the exit goes on with status 128 + n.
}

__attribute__((constructor(101))) static void process_start(void)
{
    standard_descriptors();
    if (atexit(die_at_exit) != 0)
        _exit(EXIT_OUTPUT);
}

static void on_signal(int sig)
{
    if (sig == SIGTERM || sig == SIGHUP)
        stop_sig = sig;
    else if (sig == SIGTSTP)
        tstp_sig = 1;
    else
        end_sig = sig;
}

static int fault_index(int sig)
{
    for (int i = 0; i < NFAULTS; i++) {
        if (FAULTS[i] == sig)
            return i;
    }
    return 0;
}

// Async-signal-safe only.
static void on_fault(int sig, siginfo_t *info, void *)
{
    if (info && info->si_code <= 0 && sig != SIGABRT) {
        end_sig = sig; // sent by a process: it waits like the others
        return;
    }
    tty_restore();
    out_restore();
    int i = fault_index(sig);
    if (sigaction(sig, &fault_old[i], NULL) != 0) {
        struct sigaction dfl;
        memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, NULL); // nothing else is left to try
    }
    if (sig == SIGABRT)
        raise(sig); // taken with the old action once this returns
    // A fault comes again when the instruction is repeated on return.
}

static int ignored(int sig)
{
    struct sigaction old;
    return sigaction(sig, NULL, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
           old.sa_handler == SIG_IGN;
}

static void catch_one(int sig, const struct sigaction *sa)
{
    if (ignored(sig))
        return;
    if (sigaction(sig, sa, NULL) == 0)
        sigaddset(&caught, sig);
}

void sig_start(void)
{
    if (started)
        return;
    started = 1;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = SIG_IGN;
    sigset_t block;
    sigemptyset(&block);
    // Should one refuse to be ignored, it is blocked for good: a write to a
    // closed output fails with EPIPE all the same, one past the limit with
    // EFBIG.
    static const int FAILED_WRITES[] = { SIGPIPE, SIGXFSZ };
    for (int sig : FAILED_WRITES) {
        if (!ignored(sig) && sigaction(sig, &sa, NULL) != 0)
            sigaddset(&block, sig);
    }
    sa.sa_handler = on_signal; // no SA_RESTART: a wait must end
    sigemptyset(&caught);
    for (int sig : STOPS)
        catch_one(sig, &sa);
    catch_one(SIGTSTP, &sa);
    for (int sig : ENDS)
        catch_one(sig, &sa);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        catch_one(sig, &sa);
    struct sigaction fault;
    memset(&fault, 0, sizeof fault);
    sigemptyset(&fault.sa_mask);
    fault.sa_sigaction = on_fault;
    fault.sa_flags = SA_SIGINFO;
    for (int i = 0; i < NFAULTS; i++) {
        if (!ignored(FAULTS[i]) && sigaction(FAULTS[i], &fault, &fault_old[i]) != 0)
            fault_old[i].sa_handler = SIG_DFL;
    }
    for (int sig = 1; sig < NSIG; sig++) {
        if (sigismember(&caught, sig) == 1)
            sigaddset(&block, sig);
    }
    sigset_t old;
    if (sigprocmask(SIG_BLOCK, &block, &old) != 0) {
        // Not blocked: the signals still end waits, only less surely.
        sigemptyset(&old);
    }
    wait_mask = old;
    for (int sig = 1; sig < NSIG; sig++) {
        if (sigismember(&caught, sig) == 1)
            sigdelset(&wait_mask, sig);
    }
    sigemptyset(&jobs);
    static const int JOBS[] = { SIGTTIN, SIGTTOU };
    for (int sig : JOBS) {
        if (sigismember(&old, sig) != 1)
            sigaddset(&jobs, sig);
    }
}

void sig_hold_jobs(int on)
{
    sig_start();
    on = on != 0;
    if (on != jobs_held && sigprocmask(on ? SIG_BLOCK : SIG_UNBLOCK, &jobs, NULL) == 0)
        jobs_held = on;
}

int sig_jobs_held(void)
{
    return jobs_held;
}

[[noreturn]] void sig_die(int sig)
{
    dying = sig;
    tty_restore();
    out_last();
    exit(128 + sig);
}

void sig_suspend(void)
{
    tstp_sig = 0;
    struct sigaction now;
    if (sigismember(&caught, SIGTSTP) != 1 || sigaction(SIGTSTP, NULL, &now) != 0 ||
        now.sa_handler != on_signal)
        return; // ignored at start, or while the break keys are off
    struct termios mode;
    int have_mode = isatty(0) && tcgetattr(0, &mode) == 0;
    tty_restore();
    out_restore();
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigset_t one, old;
    sigemptyset(&one);
    sigaddset(&one, SIGTSTP);
    // Blocked here: raised, it stops the process as it is let through, and
    // the process goes on from there when continued.
    if (sigaction(SIGTSTP, &dfl, NULL) == 0) {
        int raised = raise(SIGTSTP) == 0 && sigprocmask(SIG_UNBLOCK, &one, &old) == 0;
        if (raised && sigprocmask(SIG_SETMASK, &old, NULL) != 0) {
            // The mask stays as it is: SIGTSTP let through while working.
        }
        if (sigaction(SIGTSTP, &now, NULL) != 0) {
            // Left to its default: a later SIGTSTP stops the run as it is.
        }
    }
    if (have_mode && tcsetattr(0, TCSANOW, &mode) != 0) {
        // A terminal that has gone: the next read reports the end.
    }
    out_recolor();
}

// Acts on what a signal taken or pending asks for: an end signal ends the
// process here; a suspension is made here; a stop gives its status.
static int taken(void)
{
    if (end_sig)
        sig_die(end_sig);
    if (tstp_sig)
        sig_suspend();
    if (stop_sig)
        return 128 + stop_sig;
    return 0;
}

int sig_stop(void)
{
    int st = taken();
    if (st)
        return st;
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return 0;
    for (int sig = 1; sig < NSIG; sig++) {
        if (sigismember(&pending, sig) != 1 || sigismember(&caught, sig) != 1)
            continue;
        // Blocked, a signal stays pending even while it is ignored (the
        // break keys are off): it is lost at the next wait, as it should be.
        struct sigaction now;
        if (sigaction(sig, NULL, &now) != 0 || now.sa_handler == SIG_IGN)
            continue;
        if (sig == SIGTSTP)
            continue; // taken at the next wait
        if (sig != SIGTERM && sig != SIGHUP)
            sig_die(sig);
    }
    if (sigismember(&pending, SIGTERM) == 1 && sigismember(&caught, SIGTERM) == 1)
        return 128 + SIGTERM;
    if (sigismember(&pending, SIGHUP) == 1 && sigismember(&caught, SIGHUP) == 1)
        return 128 + SIGHUP;
    return 0;
}

int sig_hangup(void)
{
    if (stop_sig == SIGHUP)
        return 1;
    sigset_t pending;
    return sigismember(&caught, SIGHUP) == 1 && sigpending(&pending) == 0 &&
           sigismember(&pending, SIGHUP) == 1;
}

int sig_wait(struct pollfd *p, int n)
{
    for (;;) {
        int r = ppoll(p, (nfds_t)n, NULL, &wait_mask);
        if (r > 0)
            return 0;
        if (r < 0 && errno != EINTR)
            return -1;
        int st = taken();
        if (st)
            return st;
    }
}
