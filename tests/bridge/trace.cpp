// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's trace and the board's edges (trace.h).
#include "trace.h"

#include <cstdio>
#include <cstring>

unsigned long long cycles_of(unsigned long long ticks)
{
    // Adding the divisor less one rounds up: 119 ticks are 1595.7 cycles and give 1596.
    return (ticks * 16000000 + 1193182 - 1) / 1193182;
}

std::vector<traced> accesses(const char *trace, std::string *findings)
{
    std::vector<traced> v;
    for (const char *p = trace; *p;) {
        const char *nl = strchr(p, '\n');
        std::string line(p, nl ? (size_t)(nl - p) : strlen(p));
        // A last line without a newline moves p to the terminating zero, which ends the loop.
        p = nl ? nl + 1 : p + line.size();
        traced a;
        char rw, reg;
        unsigned value;
        if (sscanf(line.c_str(), "%llu %c %c %x", &a.tick, &rw, &reg, &value) == 4 &&
            (rw == 'W' || rw == 'R')) {
            a.rw = rw;
            a.reg = reg;
            a.value = (int)value;
            v.push_back(a);
        } else {
            *findings += line + "\n";
        }
    }
    return v;
}

// A fall notes its cycle and the next rise gives the width: bit 0x04 falling at 100 and rising at
// 1696 gives 1596. Edges of other bits only update last, and a pulse still at 0 after the last
// edge is not counted.
std::vector<unsigned long long> widths(const std::vector<Board::edge> &edges, BYTE bit, BYTE from)
{
    std::vector<unsigned long long> w;
    BYTE last = from;
    unsigned long long fell = 0;
    for (const auto &e : edges) {
        if ((last & bit) && !(e.control & bit))
            fell = e.cycle;
        if (!(last & bit) && (e.control & bit))
            w.push_back(e.cycle - fell);
        last = e.control;
    }
    return w;
}
