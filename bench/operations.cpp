// SPDX-License-Identifier: GPL-2.0-or-later
// The per-operation measurement. For each operation the bench keeps a trace
// with the tick of every port access; the expected sequence (sequence.cpp)
// says which accesses come and how many ticks must pass between each two of
// them, and the measured gaps are held against that.
#include "operations.h"
#include "console.h"
#include "measure.h"
#include "sequence.h"
#include "../device/device.h"
#include "../menu/menu.h"
#include "../sim/sim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

static struct sequence seq;
static unsigned long long ticks[SEQ_MAX];

int is_program(enum op_id op)
{
    return op == OP_PROGRAM || op == OP_PROGRAM_1051 || op == OP_PROGRAM_4051;
}

// The part an operation runs on: a sibling for its P, else the 2051.
static const struct part *op_part(enum op_id op)
{
    if (op == OP_PROGRAM_1051)
        return find_part("AT89C1051");
    if (op == OP_PROGRAM_4051)
        return find_part("AT89C4051");
    return default_part();
}

static void build(enum op_id op, struct op_result *r)
{
    use_part(op_part(op));
    switch (op) {
    case OP_ERASE: seq_erase(&seq); break;
    case OP_PROGRAM:
    case OP_PROGRAM_1051:
    case OP_PROGRAM_4051: seq_program(&seq, image, code_size()); break;
    case OP_LOCK: seq_lock(&seq, 1); break;
    case OP_XREAD: seq_xread(&seq); break;
    case OP_VERIFY: seq_verify(&seq); break;
    case OP_BLANK: seq_blank(&seq); break;
    case OP_SIGNATURE: seq_signature(&seq); break;
    case OP_WRITE: case OP_WRITE_50: case OP_WRITE_10: case NOPS: break;
    }
    r->bound = seq_bound(&seq);
    r->naccess = seq.n;
    use_part(0);
}

void bound_op(enum op_id op, struct op_result *r)
{
    build(op, r);
}

static void call(enum op_id op)
{
    BYTE buf[CODE_MAX];
    BYTE sig[3];
    struct mismatch_list ml;
    struct verify_sink vs;
    memcpy(buf, image, sizeof buf);
    switch (op) {
    case OP_ERASE: erase(&bpg); break;
    case OP_PROGRAM:
    case OP_PROGRAM_1051:
    case OP_PROGRAM_4051: program_as_menu(buf); break;
    case OP_LOCK: lock(&bpg, 1); break;
    case OP_XREAD: xread(&bpg, buf); break;
    case OP_VERIFY:
        show_mismatches(&vs, &ml); // as the menu: a difference would print
        verify(&bpg, buf, &vs);
        break;
    case OP_BLANK: blank(&bpg); break;
    case OP_SIGNATURE: signature(&bpg, sig); break;
    case OP_WRITE: case OP_WRITE_50: case OP_WRITE_10: case NOPS: break;
    }
}

// Reads the port accesses of the trace into ticks[] and checks them against
// the sequence. Returns the number read, or -1 with the reason in r->note.
static int read_trace(struct op_result *r)
{
    const char *p = sim_trace();
    int n = 0;
    while (*p) {
        char *end;
        unsigned long long t = strtoull(p, &end, 10);
        const char *line = end;
        const char *nl = strchr(line, '\n');
        if (!nl)
            nl = line + strlen(line);
        if (line[0] == ' ' && line[1] != '!') {
            char rw = line[1], reg = line[3];
            unsigned value = (unsigned)strtoul(line + 5, 0, 16);
            if (n >= seq.n) {
                snprintf(r->note, sizeof r->note, "more accesses than the %d expected", seq.n);
                return -1;
            }
            const struct access *a = &seq.acc[n];
            if (rw != a->rw || reg != a->reg || (rw == 'W' && value != a->value)) {
                snprintf(r->note, sizeof r->note,
                         "access %d is %c %c %02X, expected %c %c %02X", n, rw, reg, value,
                         a->rw, a->reg, a->value);
                return -1;
            }
            ticks[n++] = t;
        }
        p = *nl ? nl + 1 : nl;
    }
    if (n != seq.n) {
        snprintf(r->note, sizeof r->note, "%d accesses, expected %d", n, seq.n);
        return -1;
    }
    return n;
}

void analyse_gaps(struct op_result *r, const BIGINT *after, const unsigned long long *ticks, int n,
                  unsigned long long end)
{
    r->measured = end - ticks[0];
    r->min_ratio = 1e9;
    r->worst_over = 0;
    r->worst_req = 0;
    r->worst_at = -1;
    r->over20 = 0;
    r->nwaits = 0;
    r->max_nowait = 0;
    r->sum_over = 0;
    r->sum_nowait = 0;
    r->nnowait = 0;
    for (int i = 0; i < n; i++) {
        unsigned long long next = i + 1 < n ? ticks[i + 1] : end;
        unsigned long long gap = next - ticks[i];
        BIGINT req = after[i];
        if (req == 0) {
            r->sum_nowait += gap;
            r->nnowait++;
            if (gap > r->max_nowait)
                r->max_nowait = gap;
            continue;
        }
        r->nwaits++;
        r->sum_over += (long long)gap - (long long)req;
        double ratio = (double)gap / req;
        if (ratio < r->min_ratio)
            r->min_ratio = ratio;
        if (gap > req && gap - req > r->worst_over) {
            r->worst_over = gap - req;
            r->worst_req = req;
            r->worst_at = i;
        }
        if (gap > req && to_us(gap - req) > OVER_US_COUNTED)
            r->over20++;
    }
}

static long involuntary_switches(void)
{
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0)
        return 0;
    return ru.ru_nivcsw;
}

static void keep_findings(struct op_result *r)
{
    r->findings = sim_nfindings();
    for (int i = 0; i < r->findings && i < KEPT_FINDINGS; i++)
        snprintf(r->finding[i], sizeof r->finding[i], "%llu %s", sim_finding(i)->tick,
                 sim_finding(i)->text);
}

// One traced run for the gaps, then one without the trace for the time the
// operation takes when the bench records nothing.
void run_op(enum op_id op, struct op_result *r)
{
    build(op, r);
    use_part(op_part(op));
    if (start_bench(0, 1) != 0) {
        snprintf(r->note, sizeof r->note, "the bench did not start");
        use_part(0);
        return;
    }
    if (op == OP_VERIFY)
        memcpy(sim_code(), image, code_size()); // equal: verify prints nothing
    con_output_clear();
    long sw = involuntary_switches();
    call(op);
    unsigned long long end = sim_ticks();
    r->preempted = involuntary_switches() - sw;
    keep_findings(r);
    if (read_trace(r) > 0) {
        analyse_gaps(r, seq.after, ticks, seq.n, end);
        r->ran = 1;
    }
    if (op == OP_VERIFY && con_output()[0])
        snprintf(r->note, sizeof r->note, "verify printed: the chip differs");
    stop_bench();

    if (start_bench(0, 0) == 0) {
        if (op == OP_VERIFY)
            memcpy(sim_code(), image, code_size());
        unsigned long long t0 = sim_ticks();
        call(op);
        r->plain = sim_ticks() - t0;
        stop_bench();
    }
    use_part(0);
}

