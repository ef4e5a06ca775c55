// SPDX-License-Identifier: GPL-2.0-or-later
// The datasheet checker: watches the lines and logs, with its tick, every
// step that breaks the programming rules of the part in the socket. Durations are in
// ticks by the program's own rule (t us * 1.19318, truncated).
//
// The checker is a deliberately independent oracle: its rules come from the
// datasheet, not from the core's code and constants nor from the adapter
// contract the tests read (tests/contract/adapter.txt), so that a fault
// copied into both of those still shows here.
#include "model.h"
#include "../platform/msg.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static struct finding *list;
static int nlist, cap;

static struct {
    int prog_low;
    TICKS prog_fell;
    int pulse_rst;      // RST and mode when PROG fell
    BYTE pulse_mode;
    int pulse_checked;  // the pulse was in a write mode at 12 V
    int rose_seen;
    TICKS prog_rose;
    int lines_seen;
    TICKS lines_changed;
    TICKS rst12;        // when RST reached 12 V
    int write_pending;  // a byte write waits for its write cycle
    TICKS write_rose;
    unsigned long xtal1s; // XTAL1 pulses since the address counter's reset
} ck;

static void finding(enum finding_rule rule, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

static void finding(enum finding_rule rule, const char *fmt, ...)
{
    if (nlist == cap) {
        int ncap = cap ? cap * 2 : 64;
        struct finding *n = (struct finding *)realloc(list, ncap * sizeof *list);
        if (!n) {
            fputs(_("chipburn-sim: out of memory for the checker\n"), stderr);
            abort();
        }
        list = n;
        cap = ncap;
    }
    struct finding *f = &list[nlist++];
    f->tick = sim_now;
    f->rule = rule;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(f->text, sizeof f->text, fmt, ap);
    va_end(ap);
    trace_finding(f->tick, f->text);
}

void findings_clear(void)
{
    nlist = 0;
}

int sim_nfindings(void)
{
    return nlist;
}

const struct finding *sim_finding(int i)
{
    if (i < 0 || i >= nlist)
        return 0;
    return &list[i];
}

void check_start(void)
{
    findings_clear();
    ck.prog_low = 0;
    ck.rose_seen = 0;
    ck.lines_seen = 0;
    ck.write_pending = 0;
    ck.pulse_checked = 0;
    ck.rst12 = 0;
    ck.xtal1s = 0;
}

void check_counter_reset(void)
{
    ck.xtal1s = 0;
}

void check_latch(BYTE latch, int rst)
{
    BYTE code = latch & 0x0F;
    if (rst > 0 && !is_mode(code))
        finding(RULE_MODE, "undefined mode code %u latched with RST at %d V", code, rst);
}

void check_rst(int old_volts, int volts)
{
    if (volts == 12 && old_volts != 12)
        ck.rst12 = sim_now;
}

void check_prog_fall(void)
{
    ck.prog_low = 1;
    ck.prog_fell = sim_now;
    ck.pulse_rst = chip.rst;
    ck.pulse_mode = chip.mode;
    ck.pulse_checked = chip.rst == 12 && is_write_mode(chip.mode);
    if (!ck.pulse_checked)
        finding(RULE_PROG_MODE, "PROG pulse in mode %u with RST at %d V (needs a write mode at 12 V)",
                chip.mode, chip.rst);
    if (chip.rst == 12 && sim_now - ck.rst12 < TK_10US)
        finding(RULE_RST_SETUP, "PROG fell %llu ticks after RST reached 12 V (10 us = %d ticks)",
                sim_now - ck.rst12, TK_10US);
    if (ck.lines_seen && sim_now - ck.lines_changed < TK_1US)
        finding(RULE_DATA_SETUP, "data lines changed %llu ticks before PROG fell (1 us = %d tick)",
                sim_now - ck.lines_changed, TK_1US);
}

void check_prog_rise(void)
{
    ck.prog_low = 0;
    ck.rose_seen = 1;
    ck.prog_rose = sim_now;
    if (!ck.pulse_checked)
        return;
    TICKS width = sim_now - ck.prog_fell;
    if (ck.pulse_mode == MODE_ERASE) {
        if (width < TK_10MS)
            finding(RULE_ERASE_WIDTH, "erase PROG pulse of %llu ticks, under 10 ms (%d ticks)",
                    width, TK_10MS);
        return;
    }
    if (width < TK_1US || width > TK_110US)
        finding(RULE_PROG_WIDTH, "PROG pulse of %llu ticks in mode %u, outside 1-110 us (%d-%d ticks)",
                width, ck.pulse_mode, TK_1US, TK_110US);
    if (ck.pulse_mode == MODE_WRITE_CODE) {
        ck.write_pending = 1;
        ck.write_rose = sim_now;
    }
}

void check_xtal1_rise(void)
{
    // The size-th pulse leaves the last address; one more is past it (the
    // counter has wrapped, so the chip is back at its lower addresses).
    // Reported once for each reset of the counter.
    if (chip.rst > 0 && ++ck.xtal1s == (unsigned long)chip_size() + 1)
        finding(RULE_PAST_END, "XTAL1 pulse %lu since the counter's reset: past the %s's last address %03X",
                ck.xtal1s, chip_part()->name, chip_size() - 1);
    if (!ck.write_pending)
        return;
    ck.write_pending = 0;
    if (sim_now - ck.write_rose < TK_2MS)
        finding(RULE_WRITE_CYCLE, "XTAL1 pulse %llu ticks after a byte write's PROG rose (2.0 ms = %d ticks)",
                sim_now - ck.write_rose, TK_2MS);
}

void check_lines_changed(void)
{
    ck.lines_seen = 1;
    ck.lines_changed = sim_now;
    if (ck.prog_low)
        finding(RULE_DATA_PROG, "data lines changed while PROG was low");
    else if (ck.rose_seen && sim_now - ck.prog_rose < TK_1US)
        finding(RULE_DATA_HOLD, "data lines changed %llu ticks after PROG rose (1 us = %d tick)",
                sim_now - ck.prog_rose, TK_1US);
}

void check_read(void)
{
    if (chip.rst == 12 && is_read_mode(chip.mode))
        finding(RULE_READ_12V, "read in mode %u with RST at 12 V", chip.mode);
}

void check_write(const struct chip_event *e)
{
    if (e->old != 0xFF)
        finding(RULE_OVERWRITE, "note: byte written at %03X over %02X (not erased), cell now %02X",
                e->addr, e->old, e->value);
}
