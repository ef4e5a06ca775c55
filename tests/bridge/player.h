// SPDX-License-Identifier: GPL-2.0-or-later
// Rows of the adapter contract (tests/contract/adapter.txt) played through
// the bridge's link, the way the core's operations will drive a port that
// offers a byte's sequence to replay: an item "N*row" becomes the row as a
// template replayed N times (its D** the image's next bytes, its R the
// bytes read), a pulse row one PULSE, every other item its accesses and
// waits one by one. So the sequences the bench sees are the contract's,
// without the core.
#ifndef CHIPBURN_TEST_BRIDGE_PLAYER_H
#define CHIPBURN_TEST_BRIDGE_PLAYER_H

#include "../../bridge/host/link.h"

#include <string>
#include <vector>

struct played {
    int result = BR_OK;       // the link's, or BR_EINVAL for a bad row
    std::vector<BYTE> reads;  // what the R items read, in order
    std::string error;        // why a row could not be played
};

// Plays row (then br_sync, so that all of it has run, its last waits too).
// image: the bytes of its D** items, in order, or 0.
played play(struct br_link *b, const char *row, const BYTE *image);

// The row's byte sequence for br_template: the items of row, which must
// hold accesses, waits and pulse rows only. Empty when it cannot be.
std::vector<struct br_step> steps_of(const char *row);

#endif
