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

static void finding(struct bench *b, enum finding_rule rule, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

static void finding(struct bench *b, enum finding_rule rule, const char *fmt, ...)
{
    struct checker *ck = &b->ck;
    if (ck->nlist == ck->cap) {
        int ncap = ck->cap ? ck->cap * 2 : 64;
        struct finding *n = (struct finding *)realloc(ck->list, ncap * sizeof *ck->list);
        if (!n) {
            fputs(_("chipburn-sim: out of memory for the checker\n"), stderr);
            abort();
        }
        ck->list = n;
        ck->cap = ncap;
    }
    struct finding *f = &ck->list[ck->nlist++];
    f->tick = b->now;
    f->rule = rule;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(f->text, sizeof f->text, fmt, ap);
    va_end(ap);
    trace_finding(b, f->tick, f->text);
}

void findings_clear(struct bench *b)
{
    b->ck.nlist = 0;
}

void findings_free(struct bench *b)
{
    free(b->ck.list);
    b->ck.list = 0;
    b->ck.nlist = 0;
    b->ck.cap = 0;
}

int bench_nfindings(const struct bench *b)
{
    return b->ck.nlist;
}

const struct finding *bench_finding(const struct bench *b, int i)
{
    if (i < 0 || i >= b->ck.nlist)
        return 0;
    return &b->ck.list[i];
}

void check_start(struct bench *b)
{
    findings_clear(b);
    b->ck.prog_low = 0;
    b->ck.rose_seen = 0;
    b->ck.lines_seen = 0;
    b->ck.write_pending = 0;
    b->ck.pulse_checked = 0;
    b->ck.rst12 = 0;
    b->ck.xtal1s = 0;
}

void check_counter_reset(struct bench *b)
{
    b->ck.xtal1s = 0;
}

void check_latch(struct bench *b, BYTE latch, int rst)
{
    BYTE code = latch & 0x0F;
    if (rst > 0 && !is_mode(code))
        finding(b, RULE_MODE, "undefined mode code %u latched with RST at %d V", code, rst);
}

void check_rst(struct bench *b, int old_volts, int volts)
{
    if (volts == 12 && old_volts != 12)
        b->ck.rst12 = b->now;
}

void check_prog_fall(struct bench *b)
{
    b->ck.prog_low = 1;
    b->ck.prog_fell = b->now;
    b->ck.pulse_rst = b->chip.rst;
    b->ck.pulse_mode = b->chip.mode;
    b->ck.pulse_checked = b->chip.rst == 12 && is_write_mode(b->chip.mode);
    if (!b->ck.pulse_checked)
        finding(b, RULE_PROG_MODE, "PROG pulse in mode %u with RST at %d V (needs a write mode at 12 V)",
                b->chip.mode, b->chip.rst);
    if (b->chip.rst == 12 && b->now - b->ck.rst12 < TK_10US)
        finding(b, RULE_RST_SETUP, "PROG fell %llu ticks after RST reached 12 V (10 us = %d ticks)",
                b->now - b->ck.rst12, TK_10US);
    if (b->ck.lines_seen && b->now - b->ck.lines_changed < TK_1US)
        finding(b, RULE_DATA_SETUP, "data lines changed %llu ticks before PROG fell (1 us = %d tick)",
                b->now - b->ck.lines_changed, TK_1US);
}

void check_prog_rise(struct bench *b)
{
    b->ck.prog_low = 0;
    b->ck.rose_seen = 1;
    b->ck.prog_rose = b->now;
    if (!b->ck.pulse_checked)
        return;
    TICKS width = b->now - b->ck.prog_fell;
    if (b->ck.pulse_mode == MODE_ERASE) {
        if (width < TK_10MS)
            finding(b, RULE_ERASE_WIDTH, "erase PROG pulse of %llu ticks, under 10 ms (%d ticks)",
                    width, TK_10MS);
        return;
    }
    if (width < TK_1US || width > TK_110US)
        finding(b, RULE_PROG_WIDTH, "PROG pulse of %llu ticks in mode %u, outside 1-110 us (%d-%d ticks)",
                width, b->ck.pulse_mode, TK_1US, TK_110US);
    if (b->ck.pulse_mode == MODE_WRITE_CODE) {
        b->ck.write_pending = 1;
        b->ck.write_rose = b->now;
    }
}

void check_xtal1_rise(struct bench *b)
{
    // The size-th pulse leaves the last address; one more is past it (the
    // counter has wrapped, so the chip is back at its lower addresses).
    // Reported once for each reset of the counter.
    if (b->chip.rst > 0 && ++b->ck.xtal1s == (unsigned long)chip_size(b) + 1)
        finding(b, RULE_PAST_END, "XTAL1 pulse %lu since the counter's reset: past the %s's last address %03X",
                b->ck.xtal1s, chip_part(b)->name, chip_size(b) - 1);
    if (!b->ck.write_pending)
        return;
    b->ck.write_pending = 0;
    if (b->now - b->ck.write_rose < TK_2MS)
        finding(b, RULE_WRITE_CYCLE, "XTAL1 pulse %llu ticks after a byte write's PROG rose (2.0 ms = %d ticks)",
                b->now - b->ck.write_rose, TK_2MS);
}

void check_lines_changed(struct bench *b)
{
    b->ck.lines_seen = 1;
    b->ck.lines_changed = b->now;
    if (b->ck.prog_low)
        finding(b, RULE_DATA_PROG, "data lines changed while PROG was low");
    else if (b->ck.rose_seen && b->now - b->ck.prog_rose < TK_1US)
        finding(b, RULE_DATA_HOLD, "data lines changed %llu ticks after PROG rose (1 us = %d tick)",
                b->now - b->ck.prog_rose, TK_1US);
}

void check_read(struct bench *b)
{
    if (b->chip.rst == 12 && is_read_mode(b->chip.mode))
        finding(b, RULE_READ_12V, "read in mode %u with RST at 12 V", b->chip.mode);
}

void check_write(struct bench *b, const struct chip_event *e)
{
    if (e->old != 0xFF)
        finding(b, RULE_OVERWRITE, "note: byte written at %03X over %02X (not erased), cell now %02X",
                e->addr, e->old, e->value);
}
