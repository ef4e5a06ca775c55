// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-bench: how close every chip operation comes to its required
// minimum on the simulated bench with the real clock, what one clock sample
// costs, and how long a full programming run takes on the virtual clock.
// One readable table, then one "name value" line per figure. A figure that
// misses its target is marked, never turned into a failure: this is a
// benchmark, not a test.
#include "measure.h"
#include "operations.h"
#include "pulses.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// targets
static const double RATIO_MAX = 1.002;
static const double OVERSHOOT_US_MAX = OVER_US_COUNTED;
static const double TREAD_NS_MAX = 100.0;
static const double VIRTUAL_S_MAX = 0.2;
// A difference between two ratios, so 0.0005 means 0.05% of the bound: 4.5 ms on a program of 9000
// ms.
static const double PROGRESS_COST_MAX = 0.0005;
static const double HEX_MS_MAX = 10.0; // a 4 KB Intel HEX save or load

static const char *mark(int ok)
{
    // A hit gives a blank rather than nothing, so the columns after it stay aligned.
    return ok ? " " : "*";
}

static double ratio(const struct op_result *r)
{
    // The cast comes before the division to keep the fraction: 9009 ticks on a bound of 9000 give
    // 1.001. The bound must not be 0.
    return (double)r->measured / r->bound;
}

static double untraced_ratio(const struct op_result *r)
{
    // plain is 0 when there was no untraced run; the callers test it first and print a dash or
    // "skipped" instead of a ratio of 0.
    return (double)r->plain / r->bound;
}

static double mean_over_us(const struct op_result *r)
{
    // sum_over is in ticks, turned into microseconds before it is shared among the waits. An
    // operation without waits gives 0.0 instead of a division by zero.
    return r->nwaits ? r->sum_over / TICKS_PER_US / r->nwaits : 0.0;
}

static double mean_nowait_us(const struct op_result *r)
{
    return r->nnowait ? to_us(r->sum_nowait) / r->nnowait : 0.0;
}

static void print_row(const struct op_result *r)
{
    printf("%-12s %9llu %9.3f %5g ", r->name, r->bound, to_ms(r->bound), r->nominal_ms);
    // The bound is known even for a row that did not run, so it is already printed; the measured
    // columns shrink to a dash and the reason in note.
    if (!r->ran) {
        printf("%10s  (%s)\n", "-", r->note);
        return;
    }
    double q = ratio(r);
    double over = to_us(r->worst_over);
    // The ratio is marked on both sides: 1.0030 is too slow, while 0.9990 means the operation
    // returned before its waits could have added up. The shortest wait is judged apart, since one
    // short wait can hide in a good total.
    printf("%10.3f %7.4f%s %7.4f%s %7.1f%s %5d %7.1f ", to_ms(r->measured), q,
           mark(q >= 1.0 && q <= RATIO_MAX), r->min_ratio, mark(r->min_ratio >= 1.0), over,
           mark(over <= OVERSHOOT_US_MAX), r->over20, to_us(r->max_nowait));
    if (r->plain)
        printf("%8.4f", untraced_ratio(r));
    else
        printf("%8s", "-");
    printf(" %4ld %4d\n", r->preempted, r->findings);
}

static void print_details(const struct op_result *r)
{
    if (!r->ran)
        return;
    if (r->note[0])
        printf("%-12s note: %s\n", r->name, r->note);
    printf("%-12s %d waits, mean overshoot %.2f us; %d gaps without a wait, mean %.2f us\n",
           r->name, r->nwaits, mean_over_us(r), r->nnowait, mean_nowait_us(r));
    // A negative worst_at means there is no access to point at, so the line is left out.
    if (r->worst_at >= 0)
        printf("%-12s worst overshoot after access %d of %d, on a wait of %u ticks\n", r->name,
               r->worst_at, r->naccess, (unsigned)r->worst_req);
    // findings can exceed the number of texts kept, so the loop stops at whichever is smaller; the
    // table still shows the full count.
    for (int i = 0; i < r->findings && i < KEPT_FINDINGS; i++)
        printf("%-12s finding: %s\n", r->name, r->finding[i]);
}

static void print_costs(const struct costs *c)
{
    printf("%-34s %9.1f ns%s  target <= %.0f ns\n", "tread, one sample (real clock)",
           c->tread_ns, mark(c->tread_ns <= TREAD_NS_MAX), TREAD_NS_MAX);
    // The mark judges the time alone. A chip that differs from the image is reported by the text
    // at the end of the line, whatever the speed.
    printf("%-34s %9.3f s %s  target < %.1f s%s\n", "program on the virtual clock",
           c->program_virtual_s, mark(c->program_virtual_s < VIRTUAL_S_MAX), VIRTUAL_S_MAX,
           c->program_virtual_ok ? "" : "  (the chip differs from the image!)");
    printf("%-34s %9.1f ns\n", "mono_ticks, the clock source", c->mono_ns);
    printf("%-34s %9.1f ns\n", "tread on the virtual clock", c->tread_virtual_ns);
    printf("%-34s %9.1f ns\n", "a progress callback (per byte)", c->progress_ns);
    printf("%-34s %9.1f ns (%.1f ns with the trace)\n", "outp to the bench", c->outp_ns,
           c->outp_trace_ns);
    printf("%-34s %9.1f ns (%.1f ns with the trace)\n", "inp from the bench", c->inp_ns,
           c->inp_trace_ns);
    printf("waits back to back, excess of one wait:");
    for (int i = 0; i < NCHAINS; i++)
        printf(" %u tk %.3f us;", (unsigned)c->chain_ticks[i], c->chain_us[i]);
    printf(" 119 tk after a traced outp %.3f us\n", c->chain_outp_trace_us);
    // stall_share is a fraction, scaled here for reading: 0.0012 prints as 0.12%. The
    // "stall_share" line in print_lines gives the fraction itself.
    printf("busy loop taken away: %.0f times/s, median %.1f us, longest %.1f us, %.2f%% of the "
           "time\n",
           c->stalls_per_s, c->stall_median_us, c->stall_max_us, c->stall_share * 100);
}

static void print_table(const struct op_result *res, const struct costs *c)
{
    printf("chip operations on the bench, real clock (1 tick = 1/%d s)\n\n", TICK_HZ);
    printf("%-12s %9s %9s %5s %10s %8s %8s %8s %5s %7s %8s %4s %4s\n", "operation", "bound tk",
           "bound ms", "nom.", "measured", "ratio", "min wait", "worst us", ">20us", "no-wait",
           "untraced", "csw", "find");
    for (int k = 0; k < NOPS; k++)
        print_row(&res[k]);
    printf("\ntargets: ratio 1.000 to %.3f, min wait >= 1.000, worst overshoot <= %.0f us "
           "(* marks a miss)\n\n",
           RATIO_MAX, OVERSHOOT_US_MAX);
    printf("bound: the sum of the waits (ticks, ms); nom.: the rounded duration it is known by (ms)\n"
           "measured: first port access to the return (ms); ratio: measured / bound\n"
           "min wait: shortest gap between two accesses / the wait it had to be\n"
           "worst us: longest overshoot of one wait; >20us: waits that overshot more\n"
           "no-wait: longest gap between two accesses with no wait between them (us)\n"
           "untraced: call to return / bound, run again without the trace\n"
           "csw: involuntary context switches during the traced run; find: checker findings\n\n");
    for (int k = 0; k < NOPS; k++)
        print_details(&res[k]);
    printf("\n");
    print_costs(c);
    printf("\n");
}

static void print_files(const struct file_costs *f)
{
    if (!f->ok) {
        printf("Intel HEX file of 4096 bytes: the save or the load failed\n\n");
        return;
    }
    printf("Intel HEX file of 4096 bytes, median of 21: save %.3f ms%s, load %.3f ms%s  "
           "target < %.0f ms\n\n",
           f->hex_save_ms, mark(f->hex_save_ms < HEX_MS_MAX), f->hex_load_ms,
           mark(f->hex_load_ms < HEX_MS_MAX), HEX_MS_MAX);
}

static void print_startup(const struct startup_costs *s)
{
    printf("the menu started and left (virtual clock), median of 21:");
    const char *lang[2] = {"Italian", "English"};
    for (int en = 0; en < 2; en++) {
        // measure_startup sets both times to -1 and replaces one only when that language's runs
        // all succeeded, so a negative value means failure.
        if (s->ms[en] < 0)
            printf("%s %s failed", en ? "," : "", lang[en]);
        else
            printf("%s %s %.3f ms", en ? "," : "", lang[en], s->ms[en]);
    }
    // English relative to Italian, shown only when both times exist: 10.0 ms and 10.5 ms give
    // +5.0%.
    if (s->ms[0] > 0 && s->ms[1] > 0)
        printf(" (%+.1f%%)", (s->ms[1] / s->ms[0] - 1) * 100);
    // The format depends on whether there is a note. Without one it has no conversion, and the
    // extra argument is ignored, as C allows.
    printf(s->note[0] ? "\n  %s\n\n" : "\n\n", s->note);
}

static void print_op_lines(const struct op_result *r)
{
    // These must match the names printed further down for a row that ran, so that a reader of the
    // output finds the same keys, with "skipped" as the value, when the row did not run.
    static const char *measured[] = {"measured_ms",      "ratio",           "min_wait_ratio",
                                     "max_overshoot_us", "waits_over_20us", "mean_overshoot_us",
                                     "untraced_ratio",   "findings"};
    printf("%s_bound_ticks %llu\n", r->name, r->bound);
    printf("%s_bound_ms %.3f\n", r->name, to_ms(r->bound));
    if (!r->ran) {
        for (size_t i = 0; i < sizeof measured / sizeof measured[0]; i++)
            printf("%s_%s skipped\n", r->name, measured[i]);
        return;
    }
    printf("%s_measured_ms %.3f\n", r->name, to_ms(r->measured));
    printf("%s_ratio %.5f\n", r->name, ratio(r));
    printf("%s_min_wait_ratio %.4f\n", r->name, r->min_ratio);
    printf("%s_max_overshoot_us %.1f\n", r->name, to_us(r->worst_over));
    printf("%s_waits_over_20us %d\n", r->name, r->over20);
    printf("%s_mean_overshoot_us %.3f\n", r->name, mean_over_us(r));
    if (r->plain)
        printf("%s_untraced_ratio %.5f\n", r->name, untraced_ratio(r));
    else
        printf("%s_untraced_ratio skipped\n", r->name);
    printf("%s_findings %d\n", r->name, r->findings);
}

static void print_lines(const struct op_result *res, const struct costs *c)
{
    for (int k = 0; k < NOPS; k++)
        print_op_lines(&res[k]);
    printf("tread_ns %.1f\n", c->tread_ns);
    printf("program_virtual_s %.4f\n", c->program_virtual_s);
    printf("mono_ticks_ns %.1f\n", c->mono_ns);
    printf("tread_virtual_ns %.1f\n", c->tread_virtual_ns);
    printf("progress_callback_ns %.1f\n", c->progress_ns);
    printf("outp_ns %.1f\n", c->outp_ns);
    printf("inp_ns %.1f\n", c->inp_ns);
    printf("outp_traced_ns %.1f\n", c->outp_trace_ns);
    printf("inp_traced_ns %.1f\n", c->inp_trace_ns);
    // The tick count is part of the name, so changing a chain's length also changes the key that
    // readers of these lines look for.
    for (int i = 0; i < NCHAINS; i++)
        printf("wait_%u_excess_us %.3f\n", (unsigned)c->chain_ticks[i], c->chain_us[i]);
    printf("wait_119_traced_outp_excess_us %.3f\n", c->chain_outp_trace_us);
    printf("stalls_per_s %.0f\n", c->stalls_per_s);
    printf("stall_median_us %.1f\n", c->stall_median_us);
    printf("stall_max_us %.1f\n", c->stall_max_us);
    printf("stall_share %.5f\n", c->stall_share);
}

static const char *steps_name(int steps)
{
    // Indexed by the bits of steps: 1 is lock, 2 is fifo, 3 both. The mask keeps any other bit
    // from reaching past the four entries.
    static const char *names[] = {"-", "lock", "fifo", "lock+fifo"};
    return names[steps & 3];
}

static double mean_int(const int *v, int n)
{
    double sum = 0;
    for (int i = 0; i < n; i++)
        sum += v[i];
    // A mode with no runs gives 0.0 rather than a division by zero.
    return n ? sum / n : 0.0;
}

static int max_int(const int *v, int n)
{
    // Starting from 0 suits counts, which are not negative; it is also the result for an empty
    // array.
    int m = 0;
    for (int i = 0; i < n; i++)
        m = v[i] > m ? v[i] : m;
    return m;
}

static void print_pulses(int ran, const char *why)
{
    printf("program's pulses over 110 us (131 ticks), real clock, untraced\n");
    if (!ran) {
        printf("  skipped: %s\n\n", why);
        return;
    }
    printf("%-5s %-9s  per run: measured/checker (worst tk, csw, ratio)\n", "mode", "granted");
    for (int m = 0; m < NMODES; m++) {
        const struct pulse_mode *pm = &pulse_modes[m];
        if (!pm->wanted)
            continue;
        // name tells what was asked for, granted what took effect. A row "both" with "-" beside it
        // was therefore measured without either step, and its figures should be read as such.
        printf("%-5s %-9s ", pm->name, steps_name(pm->granted));
        for (int r = 0; r < pm->nruns; r++)
            printf(" %d/%d (%ld, %ld, %.5f)", pm->measured[r], pm->checker[r], pm->worst[r],
                   pm->csw[r], pm->ratio[r]);
        printf("\n");
    }
    printf("\n");
}

static void print_progress(const struct progress_cost *c, int ran, const char *why, int pairs)
{
    // When the whole part was left out, why gives the reason, even if --pairs 0 was given as well.
    if (!ran || !pairs) {
        printf("progress line on a pseudo-terminal: skipped: %s\n\n", ran ? "--pairs 0" : why);
        return;
    }
    if (!c->ok || !c->pairs) {
        printf("progress line on a pseudo-terminal: no pseudo-terminal\n\n");
        return;
    }
    // 1.00080 with the line and 1.00050 without it cost 0.00030, within the target. Noise can make
    // the cost negative, which also counts as a hit.
    double cost = c->on - c->off;
    printf("progress line on a pseudo-terminal, %d pairs: ratio %.5f on, %.5f off, cost %.5f%s  "
           "target <= %.4f; %lu updates, %lu not taken whole\n\n",
           c->pairs, c->on, c->off, cost, mark(cost <= PROGRESS_COST_MAX), PROGRESS_COST_MAX,
           c->updates, c->lost);
}

static void print_pulse_lines(int ran, const struct progress_cost *c)
{
    for (int m = 0; m < NMODES; m++) {
        const struct pulse_mode *pm = &pulse_modes[m];
        // A mode that was not chosen leaves no line at all, unlike a chosen one that was skipped.
        if (!pm->wanted)
            continue;
        if (!ran) {
            printf("pulses_over_110us_%s_mean skipped\n", pm->name);
            printf("pulses_over_110us_%s_max skipped\n", pm->name);
            continue;
        }
        printf("pulses_over_110us_%s_mean %.1f\n", pm->name, mean_int(pm->measured, pm->nruns));
        printf("pulses_over_110us_%s_max %d\n", pm->name, max_int(pm->measured, pm->nruns));
        printf("pulses_checker_%s_mean %.1f\n", pm->name, mean_int(pm->checker, pm->nruns));
    }
    // main clears *c before any measurement, so its fields can be read here even when
    // measure_progress was not called.
    if (!ran || !c->ok || !c->pairs) {
        printf("progress_cost skipped\n");
        return;
    }
    printf("progress_ratio_on %.5f\n", c->on);
    printf("progress_ratio_off %.5f\n", c->off);
    printf("progress_cost %.5f\n", c->on - c->off);
}

static void make_image(void)
{
    // A fixed seed gives the same bytes in every run, which keeps the figures of two runs
    // comparable. The arithmetic is unsigned, so its overflow wraps and is well defined.
    unsigned x = 12345;
    for (int i = 0; i < CODE_MAX; i++) {
        x = x * 1103515245u + 12345u;
        // Taken from bit 16 up, because the low bits of such a generator repeat after very few
        // steps.
        image[i] = (BYTE)(x >> 16);
    }
}

// wanted[k]: whether row k is among the comma-separated names of list
// (every row without a list). -1 for a name that is no row.
static int choose_rows(const char *list, const char *const *names, int *wanted)
{
    for (int k = 0; k < NOPS; k++)
        wanted[k] = list == 0;
    for (const char *p = list; p && *p;) {
        size_t n = strcspn(p, ",");
        int k = 0;
        // The lengths must agree before the text is compared; otherwise "program" would also match
        // as the start of "program_1051". An empty name, as between two commas, matches no row and
        // is refused.
        while (k < NOPS && (strlen(names[k]) != n || strncmp(p, names[k], n) != 0))
            k++;
        if (k == NOPS)
            return -1;
        wanted[k] = 1;
        // Steps over the name and the comma, if there is one. For "erase,write" p moves by 6, then
        // by 5 onto the terminating zero, where the loop ends. A comma after the last name is
        // accepted.
        p += n + (p[n] == ',');
    }
    return 0;
}

static void usage(FILE *f)
{
    fputs("usage: chipburn-bench [--quick] [--rows LIST] [--runs N] [--modes LIST] [--pairs N]\n"
          "                      [--sim PATH]\n"
          "  --quick       skip every program on the real clock (4.5 to 18 s each), -w too\n"
          "  --rows LIST   only these rows of the table (erase,program,...,write), and\n"
          "                neither the pulse counts nor the progress line\n"
          "  --runs N      programs per real-time mode for the pulse counts (default 5)\n"
          "  --modes LIST  real-time modes, of none,lock,fifo,both (default none,both)\n"
          "  --pairs N     program pairs with and without the progress line (default 3)\n"
          "  --sim PATH    the chipburn-sim that -w and the menu's start are timed on\n"
          "                (default this build's)\n",
          f);
}

int main(int argc, char **argv)
{
    int quick = 0, runs = 5, pairs = 3;
    const char *modes = "none,both";
    const char *rows = 0; // every row
    const char *sim_bin = SIM_BIN;
    // An option that needs a value but comes last fails its i + 1 < argc test and falls through to
    // the usage text and status 2.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--quick") == 0) {
            quick = 1;
        } else if (strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
            rows = argv[++i];
        } else if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            // Text that is not a number becomes 0 here, which the range check below refuses.
            runs = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--modes") == 0 && i + 1 < argc) {
            modes = argv[++i];
        } else if (strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) {
            pairs = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--sim") == 0 && i + 1 < argc) {
            // Its runs start in folders of their own.
            static char path[PATH_MAX];
            // Made absolute now, since a relative path would be looked up from the folder the run
            // changes to. The buffer is static because sim_bin still points into it after this
            // block.
            if (!realpath(argv[++i], path)) {
                fprintf(stderr, "chipburn-bench: %s: %s\n", argv[i], strerror(errno));
                return 2;
            }
            sim_bin = path;
        } else if (strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        } else {
            usage(stderr);
            return 2;
        }
    }
    // The order is that of enum op_id, because main casts the index k to it; nominal_ms below
    // follows the same order. A new operation needs its entry at the same place in both.
    static const char *names[NOPS] = {"erase", "program", "program_1051", "program_4051", "lock1",
                                      "xread", "verify",  "blank",        "signature",    "write",
                                      "write_50", "write_10"};
    int wanted[NOPS];
    // MAX_RUNS is the size of the per-run arrays in struct pulse_mode, so a larger count would
    // write past them. Two of these tests also do work: pulse_modes_choose marks the modes in
    // pulse_modes, and choose_rows fills wanted, which holds nothing usable before that.
    if (runs < 1 || runs > MAX_RUNS || pairs < 0 || pulse_modes_choose(modes) != 0 ||
        choose_rows(rows, names, wanted) != 0) {
        usage(stderr);
        return 2;
    }
    // The pulse counts and the progress line are programs of their own.
    int more = !quick && !rows;
    // Used only when more is 0, so one of the two options was given; with both, --quick is the one
    // named.
    const char *why = quick ? "--quick" : "--rows";
    static const double nominal_ms[NOPS] = {126, 9000, 4500, 18000, 126, 490, 470, 470, 58,
                                            9650, 5400, 2050};
    // Static storage starts zeroed, so each row begins with ran at 0 and an empty note.
    static struct op_result res[NOPS];
    make_image();
    struct costs c;
    measure_costs(&c);
    struct file_costs fc;
    measure_files(&fc);
    struct startup_costs sc;
    measure_startup(sim_bin, LOCALE_DIR, &sc);
    for (int k = 0; k < NOPS; k++) {
        res[k].name = names[k];
        res[k].nominal_ms = nominal_ms[k];
        int skip_quick = quick && (is_program((enum op_id)k) || is_write((enum op_id)k));
        // A skipped row still gets its bound worked out, because the table and the "name value"
        // lines print it in either case.
        if (skip_quick || !wanted[k]) {
            if (is_write((enum op_id)k))
                bound_write((enum op_id)k, &res[k]);
            else
                bound_op((enum op_id)k, &res[k]);
            // A row ruled out by both options is reported as skipped by --quick.
            snprintf(res[k].note, sizeof res[k].note, "skipped: %s",
                     skip_quick ? "--quick" : "--rows");
            continue;
        }
        if (is_write((enum op_id)k))
            run_write((enum op_id)k, sim_bin, &res[k]);
        else
            run_op((enum op_id)k, &res[k]);
    }
    struct progress_cost pc;
    // Zero for ok and pairs is what the printing functions take as "not measured".
    memset(&pc, 0, sizeof pc);
    if (more) {
        // This needs the bound that the loop above stored. more is set only without --quick and
        // --rows, so the program row has been run by now.
        measure_pulses(runs, res[OP_PROGRAM].bound);
        measure_progress(pairs, res[OP_PROGRAM].bound, &pc);
    }
    // The results are printed only after all the measuring: first the readable part, then the
    // "name value" lines, which go on to the end of main.
    print_table(res, &c);
    print_files(&fc);
    print_startup(&sc);
    print_pulses(more, why);
    print_progress(&pc, more, why, pairs);
    print_lines(res, &c);
    if (fc.ok) {
        printf("hex_4k_save_ms %.3f\n", fc.hex_save_ms);
        printf("hex_4k_load_ms %.3f\n", fc.hex_load_ms);
    } else {
        printf("hex_4k_save_ms failed\nhex_4k_load_ms failed\n");
    }
    for (int en = 0; en < 2; en++) {
        const char *name = en ? "menu_start_en_ms" : "menu_start_it_ms";
        // The same negative mark as in print_startup: a failed language keeps its key, with
        // "failed" in place of a number.
        if (sc.ms[en] < 0)
            printf("%s failed\n", name);
        else
            printf("%s %.3f\n", name, sc.ms[en]);
    }
    print_pulse_lines(more, &pc);
    // Marked misses and failed measurements do not change the status, so a script has to read the
    // lines; bad arguments have already returned 2.
    return 0;
}
