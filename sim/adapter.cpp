// SPDX-License-Identifier: GPL-2.0-or-later
// The programming adapter between the parallel port and the b->chip.
//
// Control register: bit 0 low = XTAL1 high (a pulse of bit 0 to 0 is one
// XTAL1 pulse); bit 1 clocks the function latch, which takes the data lines
// when the bit goes from 0 to 1; bit 2 low = PROG low; bit 3 is recorded
// only; bit 5 set turns the PC's data lines to inputs.
// Function latch: bits 3..0 to P3.3, P3.4, P3.5, P3.7; bit 4 RST 5 V (1) or
// 12 V (0); bits 5-7 all 1 (the idle value) keep RST at 0 V.
// Data lines: driven by the PC while bit 5 is clear, by the chip in a read
// mode while it is set, otherwise floating (read as 0xFF).
#include "model.h"

// Power-on: the control register as the BIOS leaves a printer port
// (Initialize and Select In high), data lines 0, the latch all ones.
enum { POWER_CONTROL = 0x0C, POWER_LATCH = 0xFF };

int latch_rst(BYTE latch)
{
    if ((latch & LATCH_OFF) == LATCH_OFF)
        return 0;
    return (latch & LATCH_RST5) ? 5 : 12;
}

static int xtal1_level(BYTE control)
{
    return !(control & CB_STROBE);
}

// The data lines as they are now; reports a change to the checker.
static void settle_lines(struct bench *b)
{
    BYTE v = 0xFF;
    enum driver d = DRV_NONE;
    if (!(b->adapter.control & CB_DIR)) {
        v = b->adapter.data;
        d = DRV_PC;
    } else if (chip_drives(b, &v)) {
        d = DRV_CHIP;
    } else {
        v = 0xFF; // floating
    }
    int changed = v != b->adapter.lines;
    b->adapter.lines = v;
    b->adapter.driver = d;
    if (changed)
        check_lines_changed(b);
}

void adapter_power_on(struct bench *b)
{
    b->adapter.data = 0;
    b->adapter.control = POWER_CONTROL;
    b->adapter.latch = POWER_LATCH;
    chip_power_on(b);
    chip_set_rst(b, latch_rst(b->adapter.latch));
    chip_set_mode(b, b->adapter.latch & 0x0F);
    chip_set_xtal1(b, xtal1_level(b->adapter.control));
    b->adapter.lines = b->adapter.data;
    b->adapter.driver = DRV_PC;
}

static void latch_clock(struct bench *b)
{
    int old_rst = b->chip.rst;
    b->adapter.latch = b->adapter.lines;
    b->counts.latch++;
    int rst = latch_rst(b->adapter.latch);
    check_latch(b, b->adapter.latch, rst);
    chip_set_mode(b, b->adapter.latch & 0x0F);
    chip_set_rst(b, rst);
    check_rst(b, old_rst, rst);
    if (old_rst == 0 && rst > 0)
        check_counter_reset(b);
    if (old_rst > 0 && rst == 0)
        sim_idle(b);
}

void adapter_out_data(struct bench *b, BYTE v)
{
    b->adapter.data = v;
    settle_lines(b);
    vcd_sample(b, b->now);
}

void adapter_out_control(struct bench *b, BYTE v)
{
    BYTE old = b->adapter.control;
    BYTE changed = old ^ v;
    b->adapter.control = v;
    if ((changed & CB_AUTOFEED) && (v & CB_AUTOFEED))
        latch_clock(b);
    if (changed & CB_INIT) {
        int level = (v & CB_INIT) != 0;
        if (level) {
            check_prog_rise(b);
        } else {
            b->counts.prog++;
            check_prog_fall(b);
            pulse_stretch(b, b->counts.prog);
        }
        struct chip_event e = chip_set_prog(b, level, b->adapter.lines);
        if (e.action == ACT_WRITE) {
            b->counts.writes++;
            check_write(b, &e);
        }
    }
    if (changed & CB_STROBE) {
        int level = xtal1_level(v);
        if (level) {
            b->counts.xtal1++;
            check_xtal1_rise(b);
        }
        chip_set_xtal1(b, level);
    }
    settle_lines(b);
    vcd_sample(b, b->now);
}

BYTE adapter_in_data(struct bench *b)
{
    settle_lines(b);
    return b->adapter.lines;
}
