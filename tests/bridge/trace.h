// SPDX-License-Identifier: GPL-2.0-or-later
// What the bench's trace and the board's edges say, for the bridge's tests
// and its benchmark.
#ifndef CHIPBURN_TEST_BRIDGE_TRACE_H
#define CHIPBURN_TEST_BRIDGE_TRACE_H

#include "board.h"

#include <string>
#include <vector>

// Ticks as the AVR's cycles at 16 MHz, rounded up: what every wait and
// pulse must become (the tests' own rule, not the link's).
unsigned long long cycles_of(unsigned long long ticks);

// One access on the bench, from its trace.
struct traced {
    unsigned long long tick;
    char rw, reg; // 'W' or 'R'; 'C' or 'D'
    int value;
};

// The accesses of a trace; its other lines (findings) into *findings.
std::vector<traced> accesses(const char *trace, std::string *findings);

// The widths in cycles of the pulses of one control bit to 0, the lines
// being `from` before the first edge.
std::vector<unsigned long long> widths(const std::vector<Board::edge> &edges, BYTE bit, BYTE from);

#endif
