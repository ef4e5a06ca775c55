// SPDX-License-Identifier: GPL-2.0-or-later
// The port accesses and waits each chip operation is meant to make, as the
// adapter contract (tests/contract/adapter.txt) gives them: the yardstick
// the benchmark holds the measured trace against.
#ifndef CHIPBURN_BENCH_SEQUENCE_H
#define CHIPBURN_BENCH_SEQUENCE_H

#include "../platform/types.h"
#include "../tests/contract/contract.h"

enum { SEQ_MAX = CONTRACT_STEPS };

struct access {
    char rw;    // 'W' or 'R'
    char reg;   // 'C' control, 'D' data
    BYTE value; // what is written; for a read, not checked
};

// acc[i] is the i-th port access; after[i] the ticks the operation must
// wait between access i and access i + 1 (after the last one: until it
// returns), and nwaits[i] how many waits make them up.
struct sequence {
    int n;
    struct access acc[SEQ_MAX];
    BIGINT after[SEQ_MAX];
    int nwaits[SEQ_MAX];
};

// Fills *s with the whole sequence of one operation. image: the bytes
// programmed. A contract that does not read ends the benchmark.
void seq_erase(struct sequence *s);
void seq_program(struct sequence *s, const BYTE *image, WORD size); // size bytes
// program with PROGRAM_SKIP_FF, as the one-shot run's -w programs.
void seq_program_skipping(struct sequence *s, const BYTE *image, WORD size);
void seq_lock(struct sequence *s, int lbit);
void seq_xread(struct sequence *s);
void seq_verify(struct sequence *s); // a chip equal to the buffer
void seq_blank(struct sequence *s);
void seq_signature(struct sequence *s);

// The sum of all waits: the operation's lower bound in ticks.
unsigned long long seq_bound(const struct sequence *s);

#endif
