// SPDX-License-Identifier: GPL-2.0-or-later
// The test machine: a port log and a virtual clock that advances one tick
// per sample. Tests of the bench link the bench in its place.
#include "fake.h"

#include "../../platform/platform.h"
#include "../../timing/timing.h"

#include <cstdio>

namespace fake {

std::vector<access> log;
BIGINT ticks;
WORD lpt[3] = { 0, 0x378, 0x278 };
std::function<BYTE(WORD)> on_read;
std::vector<pulse_hook> pulses;
static int long_pulses;
static BIGINT pulse_began;

void clear_machine()
{
    log.clear();
    ticks = 0;
    lpt[1] = 0x378;
    lpt[2] = 0x278;
    on_read = nullptr;
    pulses.clear();
    long_pulses = 0;
    pulse_began = 0;
}

std::string writes(size_t from)
{
    std::string s;
    char buf[16];
    for (size_t i = from; i < log.size(); i++) {
        const access &a = log[i];
        if (a.rw == 'R') {
            snprintf(buf, sizeof buf, "R%02X", a.value);
        } else {
            char reg = (a.port & 3) == 2 ? 'C' : 'D';
            snprintf(buf, sizeof buf, "%c%02X", reg, a.value);
        }
        if (!s.empty())
            s += ' ';
        s += buf;
    }
    return s;
}


} // namespace fake

using namespace fake;

void outp(WORD port, BYTE value)
{
    log.push_back({ 'W', port, value, ticks, screen.size(), held != 0 });
}

BYTE inp(WORD port)
{
    BYTE v = on_read ? on_read(port) : 0xFF;
    log.push_back({ 'R', port, v, ticks, screen.size(), held != 0 });
    return v;
}

void port_report(void)
{
}

WORD lpt_base(int n)
{
    return lpt[n];
}

int lpt_named(const char *, WORD *)
{
    return 0;
}

void tinit(void)
{
    calls.push_back("tinit");
}

void tend(void)
{
    calls.push_back("tend");
}

void tread(void)
{
    tcount = ++ticks;
}


void sys_pulse_begin(BIGINT width)
{
    pulses.push_back({ 'B', log.size(), width });
    pulse_began = ticks;
}

void sys_pulse_end(void)
{
    pulses.push_back({ 'E', log.size(), 0 });
    if (pulses.size() >= 2 && pulses[pulses.size() - 2].ticks <= T_110US && ticks - pulse_began > T_110US)
        long_pulses++;
}

int sys_pulses_long(void)
{
    int n = long_pulses;
    long_pulses = 0;
    return n;
}
