// SPDX-License-Identifier: GPL-2.0-or-later
// Chip operations on the AT89C2051, composed from the line primitives.
// Each begins with reset; the writing ones end idle, the reading ones with
// the read mode still latched. None detects a failure.
#ifndef CHIPBURN_DEVICE_H
#define CHIPBURN_DEVICE_H

#include "../platform/types.h"

void erase(BYTE *cptr, BYTE *cdata);
void program(BYTE *cptr, BYTE *data, BYTE *cdata);
void lock(BYTE *cptr, int lbit, BYTE *cdata);
// After P's done text: a warning line when the platform measured any of
// its programming pulses longer than the datasheet's 110 us.
void pulse_report(void);

void xread(BYTE *cptr, BYTE *data, BYTE *cdata);
BOOLEAN verify(BYTE *cptr, BYTE *data, BYTE *cdata);
BOOLEAN blank(BYTE *cptr, BYTE *cdata);
void signature(BYTE *cptr, BYTE *cdata);

#endif
