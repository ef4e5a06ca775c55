// SPDX-License-Identifier: GPL-2.0-or-later
// Full programs on the bench with the real clock, without the trace (as
// chipburn runs): the pulses over 110 us under each real-time mode, and
// the progress line's cost on a pseudo-terminal.
#include "pulses.h"
#include "console.h"
#include "measure.h"
#include "progress.h"
#include "../device/device.h"
#include "../platform/linux/realtime.h"
#include "../platform/platform.h"
#include "../sim/sim.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct pulse_mode pulse_modes[NMODES] = {
    {"none", 0, 0, 0, 0, {0}, {0}, {0}, {0}, {0}},
    {"lock", RT_LOCK, 0, 0, 0, {0}, {0}, {0}, {0}, {0}},
    {"fifo", RT_FIFO, 0, 0, 0, {0}, {0}, {0}, {0}, {0}},
    {"both", RT_LOCK | RT_FIFO, 0, 0, 0, {0}, {0}, {0}, {0}, {0}},
};

int pulse_modes_choose(const char *list)
{
    for (int m = 0; m < NMODES; m++)
        pulse_modes[m].wanted = 0;
    const char *p = list;
    while (*p) {
        size_t n = strcspn(p, ",");
        int found = 0;
        for (int m = 0; m < NMODES; m++) {
            if (strlen(pulse_modes[m].name) == n && strncmp(p, pulse_modes[m].name, n) == 0) {
                pulse_modes[m].wanted = 1;
                found = 1;
            }
        }
        if (!found)
            return -1;
        p += n;
        if (*p == ',')
            p++;
    }
    return 0;
}

static long involuntary_switches(void)
{
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0)
        return 0;
    return ru.ru_nivcsw;
}

// The checker's width findings, and the longest pulse among them.
static int width_findings(long *worst)
{
    int n = 0;
    *worst = 0;
    for (int i = 0; i < sim_nfindings(); i++) {
        const struct finding *f = sim_finding(i);
        if (f->rule != RULE_PROG_WIDTH)
            continue;
        n++;
        long t = strtol(f->text + strlen("PROG pulse of "), 0, 10);
        if (t > *worst)
            *worst = t;
    }
    return n;
}

// One full program, untraced; its time / bound. *long_pulses: what program
// measured and returns (it takes the count from the platform itself).
static double one_program(unsigned long long bound, int *long_pulses)
{
    BYTE buf[CODE_MAX];
    memcpy(buf, image, sizeof buf);
    con_output_clear();
    unsigned long long t0 = sim_ticks();
    *long_pulses = program_as_menu(buf);
    return (double)(sim_ticks() - t0) / bound;
}

void measure_pulses(int runs, unsigned long long bound)
{
    if (runs > MAX_RUNS)
        runs = MAX_RUNS;
    // Modes in turn, run by run, so that a change of the machine's load
    // falls on all of them alike.
    for (int r = 0; r < runs; r++) {
        for (int m = 0; m < NMODES; m++) {
            struct pulse_mode *pm = &pulse_modes[m];
            if (!pm->wanted)
                continue;
            rt_use(pm->steps);
            if (start_bench(0, 0) != 0)
                return;
            long sw = involuntary_switches();
            pm->ratio[r] = one_program(bound, &pm->measured[r]);
            pm->csw[r] = involuntary_switches() - sw;
            pm->checker[r] = width_findings(&pm->worst[r]);
            pm->granted = rt_granted();
            pm->nruns = r + 1;
            stop_bench();
        }
    }
    rt_use(RT_LOCK | RT_FIFO);
}

// A reader of the pseudo-terminal's other side, so that it never fills.
static pid_t drain(int master)
{
    pid_t pid = fork();
    if (pid == 0) {
        char buf[4096];
        while (read(master, buf, sizeof buf) > 0)
            ;
        _exit(0);
    }
    return pid;
}

static int open_pty(int *master, int *slave)
{
    *master = posix_openpt(O_RDWR | O_NOCTTY);
    if (*master < 0)
        return -1;
    if (grantpt(*master) != 0 || unlockpt(*master) != 0) {
        close(*master);
        return -1;
    }
    const char *name = ptsname(*master);
    *slave = name ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
    if (*slave < 0) {
        close(*master);
        return -1;
    }
    return 0;
}

void measure_progress(int pairs, unsigned long long bound, struct progress_cost *c)
{
    memset(c, 0, sizeof *c);
    int master, slave;
    if (open_pty(&master, &slave) != 0)
        return;
    pid_t reader = drain(master);
    if (reader < 0) {
        close(slave);
        close(master);
        return;
    }
    c->ok = 1;
    // Without the real-time guard: its own cost varies more from run to
    // run than the line costs.
    rt_use(0);
    for (int i = 0; i < pairs; i++) {
        for (int on = 1; on >= 0; on--) {
            if (start_bench(0, 0) != 0) {
                c->ok = 0;
                break;
            }
            tty_attach(on ? slave : -1);
            int long_pulses;
            double q = one_program(bound, &long_pulses);
            if (on) {
                c->on += q;
                c->updates += tty_updates();
                c->lost += tty_lost();
            } else {
                c->off += q;
            }
            stop_bench();
        }
        c->pairs = i + 1;
    }
    tty_attach(-1);
    rt_use(RT_LOCK | RT_FIFO);
    if (c->pairs) {
        c->on /= c->pairs;
        c->off /= c->pairs;
    }
    close(slave);
    close(master);
    int st;
    if (kill(reader, SIGTERM) != 0 || waitpid(reader, &st, 0) != reader)
        c->ok = 0;
}
