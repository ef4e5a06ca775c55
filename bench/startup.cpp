// SPDX-License-Identifier: GPL-2.0-or-later
// What the message catalogue costs a start: chipburn-sim's menu started
// and left at once, in Italian and in English, runs of the two taken in
// turn so that the machine's noise falls on both alike.
#include "measure.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

enum { STARTUP_RUNS = 21 };

// A key for the power-up texts, X, a key for the power-down texts.
static const char KEYS[] = "\nX\n\n";

// The menu's prompt in each language: what the run's output must show.
// A copy of the catalogue's text, as an independent check of the language
// the run was given.
static const char *const PROMPT[2] = {"Seleziona una lettera: ", "Choose a letter: "};

// One run of sim_bin 1 in dir: its exit status, or -1; its wall time from
// the fork to its end in *ms.
static int run_menu(const char *sim_bin, const char *dir, int english, const char *localedir,
                    double *ms)
{
    char chip[512], out[512];
    snprintf(chip, sizeof chip, "%s/chip.sim", dir);
    snprintf(out, sizeof out, "%s/out", dir);
    int in[2];
    if (pipe(in) != 0)
        return -1;
    // The answers fit the pipe's buffer: all of them are there at the start.
    ssize_t n = write(in[1], KEYS, sizeof KEYS - 1);
    close(in[1]);
    if (n != (ssize_t)(sizeof KEYS - 1)) {
        close(in[0]);
        return -1;
    }
    double t0 = now_ns();
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_WRONLY);
        if (o < 0 || null < 0 || dup2(in[0], 0) < 0 || dup2(o, 1) < 0 || dup2(null, 2) < 0 ||
            chdir(dir) != 0)
            _exit(126);
        int env = setenv("CHIPBURN_SIM_CLOCK", "virtual", 1) | setenv("CHIPBURN_SIM_CHIP", chip, 1) |
                  unsetenv("LANG") | unsetenv("LC_MESSAGES");
        if (english)
            env |= setenv("LANGUAGE", "en", 1) | setenv("LC_ALL", "C.UTF-8", 1) |
                   setenv("CHIPBURN_LOCALEDIR", localedir, 1);
        else
            env |= unsetenv("LANGUAGE") | setenv("LC_ALL", "C", 1);
        if (env != 0)
            _exit(126);
        execl(sim_bin, sim_bin, "1", (char *)0);
        _exit(127);
    }
    close(in[0]);
    if (pid < 0)
        return -1;
    int st;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    *ms = (now_ns() - t0) / 1e6;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Whether the run's output shows the menu's prompt of its language and
// not the other's.
static int shows_prompt(const char *dir, int english)
{
    char path[512], text[8192];
    snprintf(path, sizeof path, "%s/out", dir);
    FILE *f = fopen(path, "r");
    if (!f)
        return 0;
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    return strstr(text, PROMPT[english]) && !strstr(text, PROMPT[!english]);
}

void measure_startup(const char *sim_bin, const char *localedir, struct startup_costs *c)
{
    c->ms[0] = c->ms[1] = -1;
    c->note[0] = 0;
    char dir[] = "/tmp/chipburn-bench-start-XXXXXX";
    if (!mkdtemp(dir)) {
        snprintf(c->note, sizeof c->note, "no scratch folder");
        return;
    }
    static const char *const lang[2] = {"Italian", "English"};
    double ms[2][STARTUP_RUNS];
    int ok[2] = {1, 1};
    // One run of each first, not timed: the program and the catalogue
    // into the page cache.
    for (int i = -1; i < STARTUP_RUNS; i++) {
        for (int en = 0; en < 2; en++) {
            if (!ok[en])
                continue; // a language that failed once is not run again
            double t;
            int st = run_menu(sim_bin, dir, en, localedir, &t);
            ok[en] = st == 0 && shows_prompt(dir, en);
            if (ok[en]) {
                if (i >= 0)
                    ms[en][i] = t;
            } else if (!c->note[0] && st != 0) { // the first reason is kept
                snprintf(c->note, sizeof c->note, "the %s run ended with %d", lang[en], st);
            } else if (!c->note[0]) {
                snprintf(c->note, sizeof c->note, "the %s run did not show \"%s\"", lang[en],
                         PROMPT[en]);
            }
        }
    }
    const char *names[] = {"out", "chip.sim"}; // the bench removes its lock
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        char path[512];
        snprintf(path, sizeof path, "%s/%s", dir, names[i]);
        unlink(path); // the chip file is written only once the chip changes
    }
    if (rmdir(dir) != 0)
        fprintf(stderr, "chipburn-bench: %s left behind\n", dir);
    for (int en = 0; en < 2; en++)
        if (ok[en])
            c->ms[en] = median(ms[en], STARTUP_RUNS);
}
