// SPDX-License-Identifier: GPL-2.0-or-later
// Chip operations on the AT89C2051 family, composed from the line
// primitives. Each begins with reset; the writing ones end idle, the
// reading ones with the read mode still latched. None detects a failure
// and none prints: what they find goes to their result or to the caller's
// callbacks, and the front end says it. size is the part's code memory
// (struct part); the buffers hold at least size bytes.
#ifndef CHIPBURN_DEVICE_H
#define CHIPBURN_DEVICE_H

#include "../platform/types.h"

// P's progress: step is called with 0 after the opening wait, just before
// the first byte; with n after byte n - 1 and its waits, between two bytes
// (never inside a wait); and with size after the last one, before RST
// leaves the programming level. It reads the tick clock's last sample
// (tcount) if it needs a time, and never takes one itself, so the waits
// stay exactly as they are.
struct progress_sink {
    void (*step)(void *ctx, WORD done);
    void *ctx;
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

void erase(BYTE *cptr, BYTE *cdata);
// Returns how many of its programming pulses the platform measured longer
// than the datasheet's 110 us (0 where it cannot tell). ps may be 0.
int program(BYTE *cptr, const BYTE *data, WORD size, const struct progress_sink *ps,
            BYTE *cdata);
void lock(BYTE *cptr, int lbit, BYTE *cdata);

void xread(BYTE *cptr, BYTE *data, WORD size, BYTE *cdata);
// TRUE when every byte equals data's; vs may be 0.
BOOLEAN verify(BYTE *cptr, const BYTE *data, WORD size, const struct verify_sink *vs,
               BYTE *cdata);
BOOLEAN blank(BYTE *cptr, WORD size, BYTE *cdata);
// The three signature bytes, in the order read, into sig.
void signature(BYTE *cptr, BYTE *sig, BYTE *cdata);

#endif
