// SPDX-License-Identifier: GPL-2.0-or-later
// Internal to oneshot/: one run of the command line's actions, and what
// its files share.
#ifndef CHIPBURN_ONESHOT_RUN_H
#define CHIPBURN_ONESHOT_RUN_H

#include "../device/device.h"
#include "../front/args.h"
#include "../front/session.h"
#include "../front/texts.h"
#include "../platform/types.h"

// What one_chip returns for a chip whose steps a stop signal ended: not
// passed, not failed.
enum { CHIP_STOPPED = -1 };

// One action on the chip in the socket and how it went, for the record.
struct note {
    const char *action; // "signature", "read", "erase", "blank", "program", "verify", "lock"
    int result;         // CB_OK, CB_DIFFER, CB_STOPPED, CB_FILE, CB_NO_CHIP, ...
    WORD count;         // program: bytes written; verify: bytes that differ; lock: the bit
    WORD skipped;       // program: 0xFF bytes skipped
    WORD first;         // verify: the first address that differs
};

enum { MAX_NOTES = 10 };

struct run {
    const struct args *a;
    struct session *s;        // its pgmdata holds the chip's -w image (with its serial)
    BYTE *cimage;             // -c's image, CODE_MAX bytes
    const struct part *named; // the part every chip must be; 0: any the table knows
    BOOLEAN loaded;           // the files were read and checked
    BOOLEAN fatal;            // the run cannot go on with another chip
    int rfd;                  // -r's file, created and not yet written; -1: none
    const char *failed;       // the step that failed, for --repeat's line
    say_fn say;               // the run's own lines: standard output, or the error
                              // stream when the chip is read to standard output
    // The chip in the socket, for its record.
    BYTE sig[3];
    BOOLEAN sig_read;
    struct note notes[MAX_NOTES];
    int nnotes;
    const BYTE *summed;       // the image whose sum and CRC-32 the record gives, or 0
    // --serial
    BIGINT serial;            // the chip in the socket's
    BIGINT next_serial;       // for the next chip that passes
};

// oneshot.cpp: the steps on the chip in the socket (0 when all were done
// and passed, the exit status of the first that was not, or CHIP_STOPPED),
// and the texts of a step.
int one_chip(struct run *r);
BOOLEAN loud(const struct run *r);

// production.cpp: --repeat.
int production(struct run *r);

// record.cpp: --log. TRUE once the log can be appended to (made if it is
// not there); one record of the chip in the socket, its line written and on
// disk before this returns TRUE. chip: its number; again: a repeat of it;
// status: the exit status of its steps (0, CHIP_STOPPED, EXIT_*); ms: how
// long its steps took.
#if __STDC_HOSTED__
BOOLEAN record_open(const struct run *r);
BOOLEAN record_chip(const struct run *r, int chip, BOOLEAN again, int status, BIGINT ms);
#endif

// serial.cpp: --serial and --serial-file. serial_start reads the serial
// file, if any, and checks that the serial's bytes lie in the part and, but
// with --serial-over, over bytes the image leaves 0xFF: FALSE after saying
// why (the exit status then in *st). serial_apply writes the chip's serial
// (r->serial) into its image, r->s->pgmdata, over the last chip's. serial_used, once
// the chip passed, moves the next chip's serial on (a chip that passes again
// keeps its own) and keeps it in the serial file: 0, or the exit status
// after saying why (the file could not be written, EXIT_FILE; the next
// serial does not fit, EXIT_USAGE).
//
// Neither --log nor the serials fit into CHIPBURN.COM's one 64 KiB segment
// beside the rest: the DOS program does not take their options, so these
// are never called there.
#if __STDC_HOSTED__
BOOLEAN serial_start(struct run *r, int *st);
void serial_apply(struct run *r);
int serial_used(struct run *r);
#else
static inline BOOLEAN record_open(const struct run *) { return FALSE; }
static inline BOOLEAN record_chip(const struct run *, int, BOOLEAN, int, BIGINT) { return FALSE; }
static inline BOOLEAN serial_start(struct run *, int *) { return FALSE; }
static inline void serial_apply(struct run *) {}
static inline int serial_used(struct run *) { return 0; }
#endif

#endif
