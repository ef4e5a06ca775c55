// SPDX-License-Identifier: GPL-2.0-or-later
// One chip operation on the bench with the real clock, its trace held
// against the expected sequence: the per-operation figures.
#ifndef CHIPBURN_BENCH_OPERATIONS_H
#define CHIPBURN_BENCH_OPERATIONS_H

#include "../platform/types.h"

// OP_PROGRAM is the AT89C2051's P; OP_PROGRAM_1051 and OP_PROGRAM_4051 are
// P of its siblings, on a bench with that part in the socket. OP_WRITE is
// the one-shot run's -w, on the whole program, of an image without a byte
// 0xFF; OP_WRITE_50 and OP_WRITE_10 of images whose first half and first
// tenth are data and whose rest is 0xFF (what a small program leaves), so
// that -w skips it.
enum op_id {
    OP_ERASE,
    OP_PROGRAM,
    OP_PROGRAM_1051,
    OP_PROGRAM_4051,
    OP_LOCK,
    OP_XREAD,
    OP_VERIFY,
    OP_BLANK,
    OP_SIGNATURE,
    OP_WRITE,
    OP_WRITE_50,
    OP_WRITE_10,
    NOPS
};

// Whether op programs a whole chip: what --quick skips.
int is_program(enum op_id op);

enum { KEPT_FINDINGS = 3 };

#define OVER_US_COUNTED 20.0 // overshoots longer than this are counted

// Times are in ticks. A gap is the time from one port access to the next
// (after the last one: to the return); a wait gap is one the sequence puts
// a wait into, and its overshoot is the gap minus that wait.
struct op_result {
    const char *name;
    double nominal_ms;        // the rounded duration it is known by
    unsigned long long bound; // the sum of the sequence's waits
    int naccess;              // port accesses of the sequence
    int ran;                  // 0: skipped or failed, see note
    char note[160];
    unsigned long long measured; // first access to the return
    double min_ratio;            // shortest wait gap / its wait
    unsigned long long worst_over; // longest overshoot
    BIGINT worst_req;              // the wait that overshot most
    int worst_at;                  // after that access
    int over20;                    // waits that overshot more than 20 us
    int nwaits;                    // wait gaps
    long long sum_over;            // their overshoots together
    int nnowait;                   // gaps with no wait
    unsigned long long sum_nowait, max_nowait;
    long preempted; // involuntary context switches during the traced run
    int findings;   // of the datasheet checker
    char finding[KEPT_FINDINGS][128];
    unsigned long long plain; // call to return, run again without the trace
};

// The expected sequence's bound only (for an operation that is skipped).
void bound_op(enum op_id op, struct op_result *r);
// Runs op twice on a new bench, traced and untraced, and fills *r.
void run_op(enum op_id op, struct op_result *r);
// The gap figures of *r from n accesses at ticks, each to be followed by
// after[i] ticks of waiting; end is the return (or where the last access's
// wait is taken to end).
void analyse_gaps(struct op_result *r, const BIGINT *after, const unsigned long long *ticks, int n,
                  unsigned long long end);

// OP_WRITE: the one-shot run's -w (signature check, erase, program,
// verify) of the whole chipburn-sim at sim_bin, on the real clock, from its
// trace: from the signature's first access to the verify's last, against
// the four operations' waits. Fills *r (plain is 0: no untraced figure).
// op: OP_WRITE, OP_WRITE_50, OP_WRITE_10.
int is_write(enum op_id op);
void run_write(enum op_id op, const char *sim_bin, struct op_result *r);
void bound_write(enum op_id op, struct op_result *r);

#endif
