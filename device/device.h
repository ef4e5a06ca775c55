// SPDX-License-Identifier: GPL-2.0-or-later
// Chip operations on the AT89C2051 family, composed from the line
// primitives, on the programmer handle's port and part. Each begins with
// reset; the writing ones end idle, the reading ones with the read mode
// still latched. None prints: each returns a result (platform/result.h),
// and what it finds goes to its arguments or to the caller's callbacks.
// The part's size (pg->part) is the length of every loop; the buffers hold
// at least that many bytes.
//
// Progress: the operations that take time (erase, program, read, verify,
// blank check, lock) call pg->progress.step, when set, with their stage:
// with 0 just before the first byte (for erase and lock, the one pulse:
// total 1), with n after byte n - 1 and its waits, between two bytes and
// never inside a byte's line sequence, and with the total after the last,
// before the ending. A stop asked before the last byte skips the rest; the
// operation makes the same ending as when it is done, and returns
// CB_STOPPED.
#ifndef CHIPBURN_DEVICE_H
#define CHIPBURN_DEVICE_H

#include "../adapter/adapter.h"
#include "../platform/result.h"
#include "../platform/types.h"

enum stage {
    STAGE_ERASE,
    STAGE_PROGRAM,
    STAGE_READ,
    STAGE_VERIFY,
    STAGE_BLANK,
    STAGE_LOCK
};

// V's differences: mismatch is called for each, between its read and the
// XTAL1 pulse that moves on (the chip waits at that address until it
// returns); end once after the last address when there was any, before
// the read mode is left. Either may be 0.
struct verify_sink {
    void (*mismatch)(void *ctx, WORD addr, BYTE chip, BYTE image);
    void (*end)(void *ctx);
    void *ctx;
};

// The adapter lines to their idle state, as start-up leaves them and the
// writing operations end: for a front end that waits with a chip in the
// socket after a reading operation, which leaves the read mode latched.
int idle(struct programmer *pg);
int erase(struct programmer *pg);
// How program treats a byte that is 0xFF in the image. PROGRAM_ALL writes
// it like any other; PROGRAM_SKIP_FF only moves the chip's address on (an
// XTAL1 pulse of 100 us and its wait), as programming can only clear bits
// and so cannot change a cell that is to read 0xFF.
enum { PROGRAM_ALL, PROGRAM_SKIP_FF };
// pg->long_pulses is then how many of its programming pulses the port
// measured longer than the datasheet's 110 us (0 where it cannot tell).
int program(struct programmer *pg, const BYTE *data, int how);
// lbit 1 or 2; CB_BAD_ARG, without touching the adapter, for any other.
int lock(struct programmer *pg, int lbit);

int xread(struct programmer *pg, BYTE *data);
// CB_OK when every byte equals data's, CB_DIFFER when not; vs may be 0.
int verify(struct programmer *pg, const BYTE *data, const struct verify_sink *vs);
// CB_OK when every byte is 0xFF, CB_DIFFER when not.
int blank(struct programmer *pg);
// The three signature bytes, in the order read, into sig.
int signature(struct programmer *pg, BYTE *sig);
// What the signature says of the chip for the part chosen (0: any part of
// the table): CB_OK, CB_NO_CHIP, CB_UNKNOWN_CHIP or CB_OTHER_PART, with the
// part it names, if any, in *found.
int identify(const BYTE *sig, const struct part *chosen, const struct part **found);

#endif
