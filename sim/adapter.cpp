// SPDX-License-Identifier: GPL-2.0-or-later
// The programming adapter between the parallel port and the chip.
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

struct adapter adapter;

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
static void settle_lines(void)
{
    BYTE v = 0xFF;
    enum driver d = DRV_NONE;
    if (!(adapter.control & CB_DIR)) {
        v = adapter.data;
        d = DRV_PC;
    } else if (chip_drives(&v)) {
        d = DRV_CHIP;
    } else {
        v = 0xFF; // floating
    }
    int changed = v != adapter.lines;
    adapter.lines = v;
    adapter.driver = d;
    if (changed)
        check_lines_changed();
}

void adapter_power_on(void)
{
    adapter.data = 0;
    adapter.control = POWER_CONTROL;
    adapter.latch = POWER_LATCH;
    chip_power_on();
    chip_set_rst(latch_rst(adapter.latch));
    chip_set_mode(adapter.latch & 0x0F);
    chip_set_xtal1(xtal1_level(adapter.control));
    adapter.lines = adapter.data;
    adapter.driver = DRV_PC;
}

static void latch_clock(void)
{
    int old_rst = chip.rst;
    adapter.latch = adapter.lines;
    counts.latch++;
    int rst = latch_rst(adapter.latch);
    check_latch(adapter.latch, rst);
    chip_set_mode(adapter.latch & 0x0F);
    chip_set_rst(rst);
    check_rst(old_rst, rst);
    if (old_rst == 0 && rst > 0)
        check_counter_reset();
    if (old_rst > 0 && rst == 0)
        sim_idle();
}

void adapter_out_data(BYTE v)
{
    adapter.data = v;
    settle_lines();
    vcd_sample(sim_now);
}

void adapter_out_control(BYTE v)
{
    BYTE old = adapter.control;
    BYTE changed = old ^ v;
    adapter.control = v;
    if ((changed & CB_AUTOFEED) && (v & CB_AUTOFEED))
        latch_clock();
    if (changed & CB_INIT) {
        int level = (v & CB_INIT) != 0;
        if (level) {
            check_prog_rise();
        } else {
            counts.prog++;
            check_prog_fall();
            pulse_stretch(counts.prog);
        }
        struct chip_event e = chip_set_prog(level, adapter.lines);
        if (e.action == ACT_WRITE) {
            counts.writes++;
            check_write(&e);
        }
    }
    if (changed & CB_STROBE) {
        int level = xtal1_level(v);
        if (level) {
            counts.xtal1++;
            check_xtal1_rise();
        }
        chip_set_xtal1(level);
    }
    settle_lines();
    vcd_sample(sim_now);
}

BYTE adapter_in_data(void)
{
    settle_lines();
    return adapter.lines;
}
