// SPDX-License-Identifier: GPL-2.0-or-later
#include "pc.h"
#include "../../platform/platform.h"
#include "../../pc/pc.h"

#include <cstdio>
#include <map>

namespace pc {

uint64_t now;
uint64_t cost;
uint64_t lag;
std::vector<access> log;
std::vector<std::string> errors;
int mode;
uint32_t reload;
uint64_t loaded_at;
uint64_t latched_at;
bool irr;
int interrupts;
int lost;
std::function<void(int n, bool after)> boundary;
farptr vec[256];
std::vector<std::pair<BYTE, farptr>> sets;
const farptr TIMER_ENTRY = { 0x0100, 0x1000 };
const farptr CRITICAL_ENTRY = { 0x0180, 0x1000 };

namespace {

bool running;        // counting (not between a mode command and its count)
uint64_t due;        // the next reload
uint64_t pending_since;
int wphase;          // count bytes written after the mode command
BYTE wlow;
bool latched;
WORD latch;
int rphase;          // 0: the next read gives the low byte
bool read_isr;       // OCW3 chose the in-service register
int accesses;
std::map<uint32_t, std::function<void()>> codes;

uint32_t key(farptr v)
{
    return (uint32_t)v.seg << 16 | v.off;
}

void error(const char *what, unsigned value)
{
    char buf[80];
    snprintf(buf, sizeof buf, "%s %#x at %llu", what, value, (unsigned long long)now);
    errors.push_back(buf);
}

void jump(farptr v)
{
    auto it = codes.find(key(v));
    if (it == codes.end()) {
        error("jump to nothing at", key(v));
        return;
    }
    it->second();
}

// The reloads up to now: each one requests the timer interrupt.
void pass()
{
    while (running && due <= now) {
        if (irr) {
            lost++;
        } else {
            irr = true;
            pending_since = due;
        }
        due += reload;
    }
}

bool due_now()
{
    return irr && lag != NEVER && now >= pending_since + lag;
}

void check(bool after)
{
    if (boundary)
        boundary(accesses, after);
    if (due_now())
        deliver();
}

void begin()
{
    check(false);
    now += cost;
    pass();
}

void end()
{
    check(true);
    accesses++;
}

void command(BYTE v)
{
    if ((v >> 6) != 0) {
        error("command for another channel", v);
        return;
    }
    int rw = v >> 4 & 3;
    if (rw == 0) {
        if (!latched) { // a second latch before the read is ignored
            latched = true;
            latch = count();
            latched_at = now;
            rphase = 0;
        }
        return;
    }
    int m = v >> 1 & 7;
    if (rw != 3 || (v & 1) != 0 || (m & 3) < 2 || (m & 3) > 3) {
        error("unsupported mode command", v);
        return;
    }
    mode = m & 3; // 6 and 7 are 2 and 3
    running = false;
    latched = false;
    wphase = 0;
    rphase = 0;
}

void data(BYTE v)
{
    if (wphase == 0) {
        wlow = v;
        wphase = 1;
        return;
    }
    uint32_t n = wlow | v << 8;
    reload = n == 0 ? 65536 : n;
    if (mode == 3 && reload % 2 != 0)
        error("odd reload in mode 3", reload);
    loaded_at = now;
    due = now + reload;
    running = true;
    wphase = 0;
}

} // namespace

void code(farptr at, std::function<void()> fn)
{
    codes[key(at)] = fn;
}

void reset()
{
    now = 0;
    cost = 1;
    lag = 0;
    log.clear();
    errors.clear();
    mode = 3;
    reload = 65536;
    loaded_at = 0;
    latched_at = 0;
    irr = false;
    interrupts = 0;
    lost = 0;
    boundary = nullptr;
    for (farptr &v : vec)
        v = farptr{ 0, 0 };
    sets.clear();
    running = true;
    due = reload;
    pending_since = 0;
    wphase = 0;
    latched = false;
    rphase = 0;
    read_isr = false;
    accesses = 0;
    codes.clear();
    code(TIMER_ENTRY, timer_isr);
    code(CRITICAL_ENTRY, critical_isr);
}

// From event to event (reloads, interrupts taken), so that none is lost.
void run(uint64_t ticks)
{
    uint64_t end = now + ticks;
    while (now < end) {
        uint64_t next = end;
        if (running && due < next)
            next = due;
        if (irr && lag != NEVER && pending_since + lag > now && pending_since + lag < next)
            next = pending_since + lag;
        now = next;
        pass();
        if (due_now())
            deliver();
    }
}

// The BIOS timer interrupt: issues 1Ch.
void deliver()
{
    if (!irr)
        return;
    irr = false;
    interrupts++;
    intr(0x1C);
}

void intr(BYTE n)
{
    jump(vec[n]);
}

WORD count()
{
    if (!running)
        return 0;
    uint64_t e = (now - loaded_at) % reload;
    uint64_t c = mode == 2 ? reload - e : reload - 2 * (e % (reload / 2));
    return (WORD)c; // 65536 reads as 0
}

uint64_t next_reload()
{
    return due;
}

} // namespace pc

bool operator==(farptr a, farptr b)
{
    return a.seg == b.seg && a.off == b.off;
}

bool operator!=(farptr a, farptr b)
{
    return !(a == b);
}

void PrintTo(farptr v, std::ostream *os)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%04X:%04X", v.seg, v.off);
    *os << buf;
}

using namespace pc;

void outp(WORD port, BYTE value)
{
    begin();
    log.push_back({ 'W', port, value, now });
    if (port == 0x43) {
        command(value);
    } else if (port == 0x40) {
        data(value);
    } else if (port == 0x20) {
        if (value == 0x0A || value == 0x0B)
            read_isr = value == 0x0B;
        else if (value != 0x20) // non-specific EOI
            error("8259 command", value);
    } else {
        error("write to port", port);
    }
    end();
}

BYTE inp(WORD port)
{
    begin();
    BYTE v = 0xFF;
    if (port == 0x40) {
        WORD c = latched ? latch : count();
        v = rphase == 0 ? (BYTE)c : (BYTE)(c >> 8);
        if (rphase == 1)
            latched = false;
        rphase ^= 1;
    } else if (port == 0x20) {
        v = read_isr ? 0 : (irr ? 1 : 0);
    } else {
        error("read of port", port);
    }
    log.push_back({ 'R', port, v, now });
    end();
    return v;
}

void getvect(BYTE intno, farptr *v)
{
    *v = vec[intno];
}

void setvect(BYTE intno, farptr v)
{
    vec[intno] = v;
    sets.push_back({ intno, v });
}

farptr isr_address(int which)
{
    if (which == ISR_TIMER)
        return TIMER_ENTRY;
    if (which != ISR_CRITICAL)
        error("isr_address of", (unsigned)which);
    return CRITICAL_ENTRY;
}

void isr_chain(farptr v)
{
    jump(v);
}
