// The port accesses and waits each chip operation is meant to make, built
// independently of the core from the adapter's register contract: the
// yardstick the benchmark holds the measured trace against.
#ifndef CHIPBURN_BENCH_SEQUENCE_H
#define CHIPBURN_BENCH_SEQUENCE_H

#include "../platform/types.h"

enum { SEQ_MAX = 12000 }; // program: 5 accesses a byte and some 40 more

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
    BYTE ctrl, data; // the shadows as the sequence leaves them
};

// t microseconds as ticks by the program's rule (t * 1.19318, truncated).
BIGINT rule_ticks(int us);

// Fills *s with the whole sequence of one operation, from shadows that are
// 0 (the operation's own reset sets them). image: the bytes programmed.
void seq_erase(struct sequence *s);
void seq_program(struct sequence *s, const BYTE *image);
void seq_lock(struct sequence *s, int lbit);
void seq_xread(struct sequence *s);
void seq_verify(struct sequence *s); // a chip equal to the buffer
void seq_blank(struct sequence *s);
void seq_signature(struct sequence *s);

// The sum of all waits: the operation's lower bound in ticks.
unsigned long long seq_bound(const struct sequence *s);

#endif
