// SPDX-License-Identifier: GPL-2.0-or-later
// Break keys on Linux. There are no 23h/1Bh vectors: the terminal turns
// Ctrl-C, Ctrl-\ and Ctrl-Z into signals, so disable_traps turns the
// terminal's ISIG off (the keys arrive as plain characters) and ignores
// SIGINT, SIGQUIT and SIGTSTP sent by other means. A run suspended in the
// middle of P would leave the chip at programming voltage. For the same
// reason IXON goes off: Ctrl-S would hold the program's output, and with
// it the program. (SIGPIPE is the console's: ignored for the whole run.)
// enable_traps puts back exactly what was found.
//
// A run in the background leaves the terminal's settings alone until it
// first reads from it: they are its foreground job's (a shell's, whose
// Ctrl-C would stop working), and changing them there would stop the run
// (SIGTTOU) before it has begun, as it would a one-shot run that never
// reads. Neither blocking SIGTTOU for the change nor giving it up is
// right, so the change waits for the first read (traps_tty): in the
// foreground by then, or stopped there, as any job that reads from its
// terminal in the background is, and changed once continued in the
// foreground. The keys' signals are ignored from the start all the same.
#include "../platform.h"
#include "linux.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

int traps_disabled;

static const int TRAPPED[] = { SIGINT, SIGQUIT, SIGTSTP };
enum { NTRAPPED = sizeof TRAPPED / sizeof TRAPPED[0] };

static struct sigaction old_action[NTRAPPED];
static int action_saved[NTRAPPED];
static struct termios old_tty;
static int tty_saved;   // ISIG and IXON were turned off; old_tty is to come back
static int tty_pending; // they are to go off at the first read

// Whether the run is in its terminal's foreground (or the terminal is not
// its controlling one, where no job control applies).
static int foreground(void)
{
    pid_t pg = tcgetpgrp(0);
    return pg < 0 || pg == getpgrp();
}

static void tty_off(void)
{
    tty_pending = 0;
    if (tcgetattr(0, &old_tty) == 0) {
        struct termios t = old_tty;
        t.c_lflag &= ~ISIG;
        t.c_iflag &= ~IXON;
        tty_saved = tcsetattr(0, TCSANOW, &t) == 0;
    }
}

void traps_tty(void)
{
    if (traps_disabled && tty_pending)
        tty_off();
}

void disable_traps(void)
{
    if (traps_disabled)
        return;
    struct sigaction ign;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (int i = 0; i < NTRAPPED; i++)
        action_saved[i] = sigaction(TRAPPED[i], &ign, &old_action[i]) == 0;
    tty_saved = 0;
    tty_pending = isatty(0);
    if (tty_pending && foreground())
        tty_off();
    traps_disabled = 1;
}

void enable_traps(void)
{
    if (!traps_disabled)
        return;
    tty_pending = 0;
    // A terminal that has hung up takes no settings; nothing is left to
    // restore on it then.
    if (tty_saved && tcsetattr(0, TCSANOW, &old_tty) == 0)
        tty_saved = 0;
    // A signal sent while it was ignored is lost: the program keeps the
    // signals blocked while it works, and a blocked one would otherwise be
    // kept pending for the handler put back. Ignoring it once more drops it.
    struct sigaction ign;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (int i = 0; i < NTRAPPED; i++) {
        if (action_saved[i] && sigaction(TRAPPED[i], &ign, NULL) == 0 &&
            sigaction(TRAPPED[i], &old_action[i], NULL) == 0)
            action_saved[i] = 0;
    }
    traps_disabled = 0;
}
