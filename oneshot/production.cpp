// SPDX-License-Identifier: GPL-2.0-or-later
// --repeat: the steps on one chip after another. Before each chip the
// power instructions and a prompt, with the adapter idle: Enter for the
// next chip, "r" to run the steps again on the chip in the socket, "q" to
// end (so does the end of input, and --count N once N chips passed). A
// line for each chip with how long it took, its record (--log) and the next
// serial (--serial-file) on disk before the next prompt, and a summary.
#include "run.h"
#include "../front/status.h"
#include "../platform/msg.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

#include <string.h>

enum { ANSWER_SIZE = 128 };

enum { NEXT, AGAIN, END };

// The operator's answer at the prompt before a chip: only what is typed
// after it counts (on a terminal), and anything but Enter, "r" (after a
// first chip) and "q" is asked again. END also at the end of input or on a
// stop signal, whose status is then in *stop.
static int ask(int n, int *stop)
{
    char answer[ANSWER_SIZE];
    if (n == 0)
        con_printf(_("\nChip 1: spegni l'alimentazione, inserisci il CHIP, accendi "
                   "l'alimentazione.\n"));
    else
        con_printf(_("\nChip %d: spegni l'alimentazione, togli il CHIP e inserisci il "
                   "prossimo, accendi l'alimentazione.\n"),
                   n + 1);
    con_discard();
    for (;;) {
        if (n == 0)
            con_puts(_("Premi Enter per continuare (q ed Enter per finire): "));
        else
            con_puts(_("Premi Enter per continuare (r: di nuovo questo chip, q: fine): "));
        int st = con_getline(answer, ANSWER_SIZE);
        if (st) {
            if (st != 1)
                *stop = st; // a stop signal; the end of input only ends the loop
            return END;
        }
        if (answer[0] == 0)
            return NEXT;
        if (answer[1] == 0 && (answer[0] | 0x20) == 'q')
            return END;
        if (answer[1] == 0 && (answer[0] | 0x20) == 'r' && n > 0)
            return AGAIN;
        con_printf(_("Risposta non valida: %s\n"), answer);
    }
}

// "Chip 2: OK in 1,9 s": the time in tenths of a second.
static void chip_line(int n, BOOLEAN again, const char *outcome, const char *why, BIGINT ms)
{
    BIGINT tenths = ms / 100;
    // Pieces, each looked up: the number (and " (di nuovo)" for a chip run
    // again), the outcome with the step that failed in brackets, the time.
    con_printf(again ? _("Chip %d (di nuovo): ") : _("Chip %d: "), n);
    if (why)
        con_printf(_("%s (%s)"), outcome, why);
    else
        con_puts(outcome);
    con_printf(_(" in %lu,%lu s\n"), (unsigned long)(tenths / 10), (unsigned long)(tenths % 10));
}

int production(struct run *r)
{
    struct port *p = &r->s->pg->port;
    int n = 0;              // chips so far
    int passed = 0, failed = 0, stopped = 0;
    int last = 0;           // the outcome of chip n: 1 passed, -1 failed, 0 stopped
    int first_failure = 0, stop = 0;
    for (;;) {
        if (r->a->count && passed >= (int)r->a->count)
            break;
        int answer = ask(n, &stop);
        if (answer == END)
            break;
        BOOLEAN again = answer == AGAIN ? TRUE : FALSE;
        if (again) {
            // The chip's first outcome gives way to this one.
            passed -= last > 0;
            failed -= last < 0;
        } else {
            n++;
            r->serial = r->next_serial; // a new chip, a new serial
        }
        tread(p);
        BIGINT start = p->tcount;
        int st = one_chip(r);
        tread(p);
        BIGINT ms = ticks_ms(p->tcount - start);
        if (st == 0) {
            last = 1;
            passed++;
            chip_line(n, again, _("OK"), 0, ms);
        } else if (st == CHIP_STOPPED) {
            last = 0;
            stopped++;
            chip_line(n, again, _("fermato"), 0, ms);
        } else {
            last = -1;
            failed++;
            if (!first_failure)
                first_failure = st;
            chip_line(n, again, _("fallito"), _(r->failed), ms);
        }
        idle(r->s->pg);
        if (r->a->log && r->loaded && !record_chip(r, n, again, st, ms)) {
            con_error(_("%s: impossibile scrivere il file.\n"), r->a->log);
            if (!first_failure)
                first_failure = EXIT_FILE;
            break;
        }
        int used = st == 0 && r->a->serial ? serial_used(r) : 0;
        if (used) {
            if (!first_failure)
                first_failure = used;
            break;
        }
        stop = sys_stop();
        if (stop || r->fatal)
            break;
    }
    con_printf(_("\nChip: %d, riusciti: %d, falliti: %d"), n, passed, failed);
    if (stopped)
        con_printf(_(", fermati: %d"), stopped);
    con_puts("\n");
    con_line(_("Spegni l'alimentazione e togli il CHIP."));
    if (stop)
        return stop;
    return first_failure;
}
