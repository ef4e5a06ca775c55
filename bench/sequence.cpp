// SPDX-License-Identifier: GPL-2.0-or-later
// The expected sequences, each a row of the adapter contract.
#include "sequence.h"

#include <stdio.h>
#include <stdlib.h>

// A contract row, looked up by name, is expanded into this scratch buffer and then copied out as
// port accesses, each with the ticks due after it. fill starts a sequence at zero and add appends
// to it, which is how the skipping program is put together from several rows. The next add
// overwrites the buffer, so two threads must not build sequences at once.
static struct contract_step steps[SEQ_MAX];

// The row's accesses after the n that *s holds.
static void add(struct sequence *s, const char *row, const BYTE *image)
{
    char err[160];
    // The limit is the room left in *s, because the copy below does no bounds check of its own.
    int n = contract_expand(row, image, steps, SEQ_MAX - s->n, err, sizeof err);
    if (n < 0) {
        fprintf(stderr, "chipburn-bench: adapter contract, row %s: %s\n", row, err);
        abort();
    }
    for (int i = 0; i < n; i++) {
        struct access *a = &s->acc[s->n + i];
        a->rw = steps[i].rw;
        a->reg = steps[i].reg;
        a->value = steps[i].value == CONTRACT_ANY ? 0 : (BYTE)steps[i].value;
        s->after[s->n + i] = contract_after(&steps[i]);
        s->nwaits[s->n + i] = steps[i].nwaits;
    }
    s->n += n;
}

static void fill(struct sequence *s, const char *row, const BYTE *image)
{
    s->n = 0;
    add(s, row, image);
}

void seq_erase(struct sequence *s)
{
    fill(s, "erase", 0);
}

// The AT89C2051's row is "program", its siblings' "program(1024)", ...
void seq_program(struct sequence *s, const BYTE *image, WORD size)
{
    char row[CONTRACT_NAME];
    if (size == 2048)
        snprintf(row, sizeof row, "program");
    else
        snprintf(row, sizeof row, "program(%u)", (unsigned)size);
    fill(s, row, image);
}

void seq_program_skipping(struct sequence *s, const BYTE *image, WORD size)
{
    fill(s, "program_opening", 0);
    // One row per byte, each given a pointer to its own byte: FF 12 adds skip_byte, then
    // program_byte.
    for (WORD a = 0; a < size; a++)
        add(s, image[a] == 0xFF ? "skip_byte" : "program_byte", &image[a]);
    add(s, "program_ending", 0);
}

void seq_lock(struct sequence *s, int lbit)
{
    // Any lbit other than 1 selects lock(2).
    fill(s, lbit == 1 ? "lock(1)" : "lock(2)", 0);
}

void seq_xread(struct sequence *s)
{
    fill(s, "xread", 0);
}

void seq_verify(struct sequence *s)
{
    fill(s, "verify", 0);
}

void seq_blank(struct sequence *s)
{
    fill(s, "blank", 0);
}

void seq_signature(struct sequence *s)
{
    fill(s, "signature", 0);
}

unsigned long long seq_bound(const struct sequence *s)
{
    unsigned long long sum = 0;
    for (int i = 0; i < s->n; i++)
        sum += s->after[i];
    return sum;
}
