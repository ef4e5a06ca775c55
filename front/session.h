// SPDX-License-Identifier: GPL-2.0-or-later
// What every front end drives: the session of one run, the programmer
// handle (its port and the part) and the image buffer, and the steps that
// every front end takes with it in the same way: the port chosen from an
// argument, start-up and shut-down, a chip operation with the console
// never blocking, and the port's failures told.
#ifndef CHIPBURN_FRONT_SESSION_H
#define CHIPBURN_FRONT_SESSION_H

#include "../adapter/adapter.h"
#include "../device/device.h"
#include "../platform/port.h"
#include "../platform/types.h"

// Owned by main, passed by pointer.
struct session {
    struct programmer *pg; // the port, the register copies and the part
    BYTE *pgmdata;         // image buffer, CODE_MAX bytes, pg->part->size of them used
};

// Opens the port that a -P value or port argument names into s->pg: a name
// of the platform's own (a device path on Linux), else its first digit 1
// or 2. CB_BAD_ARG when it names none; otherwise the port's result, *e
// saying more.
int session_port(struct session *s, const char *arg, struct port_error *e);
// Start-up: the port's clock taken, the break keys off, the adapter idle.
void session_start(struct session *s);
// Shut-down: the break keys and the clock given back.
void session_stop(struct session *s);
// The end of the run: the port given back (a failure of that told on the
// error stream), then the exit with status.
[[noreturn]] void session_exit(struct session *s, int status);

// The chip operations, by name, for front ends that run them from a table.
enum chip_op {
    CHIP_SIGNATURE, // sig
    CHIP_ERASE,
    CHIP_PROGRAM, // image
    CHIP_READ,    // out
    CHIP_VERIFY,  // image, vs
    CHIP_BLANK,
    CHIP_LOCK // lbit
};

struct chip_args {
    const BYTE *image;
    BYTE *out;
    BYTE *sig;
    const struct verify_sink *vs;
    int lbit;
    int how; // CHIP_PROGRAM: PROGRAM_ALL or PROGRAM_SKIP_FF
    // What the front end shows of the result while the console still holds
    // back (J's lines): called after the operation, if set.
    void (*show)(void *ctx, int result);
    void *ctx;
};

// Runs one chip operation with the console holding back, never blocking,
// what does not go out at once (a terminal or pipe that stops reading must
// not hold the chip away from idle); with tell, the port's failed accesses
// are told on the error stream after it. The operation's result.
int on_chip(struct session *s, int op, const struct chip_args *a, BOOLEAN tell);
// The port's failed accesses since the last look, one line on the error
// stream; nothing when there were none.
void tell_faults(struct session *s);

#endif
