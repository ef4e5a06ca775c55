// SPDX-License-Identifier: GPL-2.0-or-later
// The test machine: a port log and a virtual clock that advances one tick
// per sample. Tests of the bench link the bench in its place.
#include "fake.h"

#include "../../platform/platform.h"
#include "../../platform/port.h"
#include "../../timing/timing.h"

#include <cstdio>

namespace fake {

std::vector<access> log;
BIGINT ticks;
WORD lpt[3] = { 0, 0x378, 0x278 };
std::function<BYTE(WORD)> on_read;
std::vector<pulse_hook> pulses;
static BIGINT pulse_began;

void clear_machine()
{
    log.clear();
    ticks = 0;
    clock_sample = &ticks;
    lpt[1] = 0x378;
    lpt[2] = 0x278;
    on_read = nullptr;
    pulses.clear();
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


// The test machine's port: its accesses logged with the virtual clock,
// the clock one tick a sample.
static void write_data(struct port *p, BYTE value)
{
    log.push_back({ 'W', p->pdata, value, ticks, screen.size(), held != 0 });
}

static void write_control(struct port *p, BYTE value)
{
    log.push_back({ 'W', p->pctrl, value, ticks, screen.size(), held != 0 });
}

static BYTE read_data(struct port *p)
{
    BYTE v = on_read ? on_read(p->pdata) : 0xFF;
    log.push_back({ 'R', p->pdata, v, ticks, screen.size(), held != 0 });
    return v;
}

static BIGINT clock(struct port *)
{
    return ++ticks;
}

static void clock_start(struct port *)
{
    calls.push_back("tinit");
}

static void clock_stop(struct port *)
{
    calls.push_back("tend");
}

static void pulse_begin(struct port *, BIGINT width)
{
    pulses.push_back({ 'B', log.size(), width });
    pulse_began = ticks;
}

static int pulse_end(struct port *)
{
    pulses.push_back({ 'E', log.size(), 0 });
    return pulses.size() >= 2 && pulses[pulses.size() - 2].ticks <= T_110US &&
                   ticks - pulse_began > T_110US
               ? 1
               : 0;
}

static int faults(struct port *, struct port_fault *f)
{
    f->count = 0;
    return 0;
}

static int close_port(struct port *, struct port_fault *f)
{
    f->count = 0;
    return 0;
}

static const struct port_ops FAKE_OPS = {
    "fake", write_data, write_control, read_data, clock, clock_start, clock_stop,
    pulse_begin, pulse_end, faults, close_port,
    0, 0, 0, 0, // its accesses happen as they are made
};

void open_port(struct port *p, WORD base)
{
    p->ops = &FAKE_OPS;
    p->priv = nullptr;
    p->pdata = base;
    p->pctrl = (WORD)(base + 2);
    p->tcount = 0;
}

} // namespace fake

using namespace fake;

int lpt_open(struct port *p, int n, struct port_error *e)
{
    *e = port_error{};
    e->why = PORT_ABSENT;
    p->ops = nullptr;
    if ((n != 1 && n != 2) || lpt[n] == 0)
        return CB_PORT_MISSING;
    open_port(p, lpt[n]);
    return CB_OK;
}

int lpt_open_named(struct port *, const char *, struct port_error *)
{
    return CB_BAD_ARG;
}
