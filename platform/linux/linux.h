// SPDX-License-Identifier: GPL-2.0-or-later
// What the Linux platform files share among themselves: private to
// platform/linux (the simulator and the benchmark use monotonic.h and
// realtime.h, and the platform functions through platform.h).
#ifndef CHIPBURN_LINUX_H
#define CHIPBURN_LINUX_H

#include "../types.h"

struct pollfd;

// The exit status of a run whose console output could not be written.
enum { EXIT_OUTPUT = 3 };

// True from disable_traps to enable_traps: the job-control keys reach the
// program as plain characters.
extern int traps_disabled;

// --- process.cpp: signals ----------------------------------------------------
// Installs the handlers and blocks the signals they take (once).
void sig_start(void);
// 128 + n when stop signal n has been taken or is pending, else 0; a
// signal that ends the process, taken or pending, ends it here.
int sig_stop(void);
// Suspends the run as SIGTSTP's default would, the terminal's settings and
// colours given back meanwhile, unless SIGTSTP is ignored.
void sig_suspend(void);
// Whether SIGHUP has been taken or is pending (and not ignored at start).
int sig_hangup(void);
// ppoll on p with the signals let through: 0 once an event came, -1 on an
// error, 128 + n when stop signal n came (the caller decides whether to
// wait on). A signal that ends the process ends it here.
int sig_wait(struct pollfd *p, int n);
// Ends the process by sig: terminal and colours given back, exit handlers
// run, then the signal's default action.
[[noreturn]] void sig_die(int sig);
// Holds SIGTTIN and SIGTTOU back (on) or lets them act again (off): a chip
// operation is never stopped by them (process.cpp).
void sig_hold_jobs(int on);
// Whether they are held back now.
int sig_jobs_held(void);

// --- traps.cpp -------------------------------------------------------------------
// Turns the terminal's job-control keys and flow control off, if the break
// keys are off and that was left for the first read (a run in the
// background: see disable_traps).
void traps_tty(void);

// --- console.cpp: input --------------------------------------------------------
// Sets the console up on its first use (every con_ function calls it).
void con_start(void);
// Gives the terminal the settings it had at start, if they have changed.
// Async-signal-safe.
void tty_restore(void);
// The run's sticky end status (see platform.h): sets it unless set.
void con_end(int st);

// --- output.cpp ------------------------------------------------------------------
void out_start(void);
// Writes what is held, waiting for the output as long as it takes; a stop
// that comes meanwhile is recorded with con_end and the wait goes on.
void out_flush(void);
// Sends what is held as a line end does: at once, as far as the output
// takes it while output is held back (con_nowait), else waiting for it.
void out_send(void);
// The terminal's own colours back, without waiting. Async-signal-safe.
void out_restore(void);
// The program's colours again after a suspension, without waiting.
void out_recolor(void);
// What is held and the terminal's own colours, as far as the output takes
// them without waiting: the last output of a process that dies.
void out_last(void);
// Writes s at once (waiting as out_flush does); for the key wait's colour
// changes around a suspension.
void out_now(const char *s);
int out_colored(void);
// Non-zero once a write to the output failed (all output since is dropped).
int out_failed(void);

#endif
