// SPDX-License-Identifier: GPL-2.0-or-later
// The bench as a whole: start and stop with settings, the chip's file,
// and what tests may look at.
#include "model.h"
#include "../platform/msg.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

TICKS sim_now;
struct sim_counts counts;

static int running, started_once;
static char chip_path[4096];
static char error[512];
static int save_failed; // reported on stderr, once until a save works
static int chip_lost;   // a save of the run failed

int sim_fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(error, sizeof error, fmt, ap);
    va_end(ap);
    return -1;
}

const char *sim_error(void)
{
    return error;
}

void sim_autostart(void)
{
    if (!started_once)
        sim_start(0);
}

int sim_start(const struct sim_settings *s)
{
    static const struct sim_settings none = { 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    sim_stop();
    started_once = 1;
    if (!s)
        s = &none;
    int lpt1, lpt2;
    const struct sim_part *part;
    struct fault f;
    struct stretch st;
    if (parse_part(s->part, &part) != 0 || parse_ports(s->ports, &lpt1, &lpt2) != 0 ||
        parse_fault(s->fault, part->size, &f) != 0 || parse_stretch(s->stretch, &st) != 0)
        return -1;
    chip.part = part; // the chip file's size follows it
    chip_path[0] = 0;
    if (s->chip && *s->chip) {
        if (strlen(s->chip) >= sizeof chip_path - 16)
            return sim_fail(_("CHIPBURN_SIM_CHIP: the file name is too long"));
        if (chipfile_open(s->chip) != 0)
            return -1;
        strcpy(chip_path, s->chip);
    } else {
        chip_erase_all();
    }
    chip.fault = f;
    chip.dirty = 0;
    save_failed = 0;
    chip_lost = 0;
    ports_set(lpt1, lpt2);
    clock_start(s->virtual_clock);
    pulse_start(s->virtual_clock, &st);
    sim_now = 0;
    memset(&counts, 0, sizeof counts);
    check_start();
    adapter_power_on();
    if (trace_open(s->trace, s->keep_trace) != 0) {
        chipfile_close();
        return -1;
    }
    if (vcd_open(s->vcd) != 0) {
        trace_close();
        chipfile_close();
        return -1;
    }
    vcd_sample(0);
    running = 1;
    return 0;
}

static void save_reporting(void)
{
    if (sim_save() == 0) {
        save_failed = 0;
        return;
    }
    if (!save_failed)
        fprintf(stderr, "chipburn-sim: %s\n", error);
    save_failed = 1;
    chip_lost = 1;
}

int sim_chip_lost(void)
{
    return chip_lost;
}

void sim_stop(void)
{
    if (!running)
        return;
    sim_sync();
    if (chip_path[0] && chip.dirty)
        save_reporting();
    chipfile_close();
    trace_close();
    vcd_close(sim_now);
    running = 0;
}

void sim_idle(void)
{
    if (chip_path[0] && chip.dirty)
        save_reporting();
}

int sim_save(void)
{
    if (!chip_path[0])
        return sim_fail(_("the bench has no chip file"));
    return chipfile_save();
}

void sim_sync(void)
{
    TICKS now = clock_now();
    if (chip.busy && chip.busy_end <= now) {
        sim_now = chip.busy_end;
        chip_time(sim_now);
        vcd_sample(sim_now);
    }
    sim_now = now;
}

int sim_set_fault(const char *fault)
{
    return parse_fault(fault, chip_size(), &chip.fault);
}

const char *sim_part(void)
{
    return chip_part()->name;
}

WORD sim_size(void)
{
    return chip_size();
}

BYTE *sim_code(void)
{
    chip.dirty = 1; // the caller may change it
    return chip.code;
}

BYTE sim_lock(void)
{
    return chip.lock;
}

void sim_set_lock(BYTE bits)
{
    chip.lock = bits & (LOCK_LB1 | LOCK_LB2);
    chip.dirty = 1;
}

WORD sim_address(void)
{
    return chip.addr;
}

int sim_rst(void)
{
    return chip.rst;
}

BYTE sim_mode(void)
{
    return chip.mode;
}

int sim_busy(void)
{
    chip_time(clock_now());
    return chip.busy;
}

BYTE sim_latch(void)
{
    return adapter.latch;
}

BYTE sim_control(void)
{
    return adapter.control;
}

unsigned long long sim_ticks(void)
{
    return clock_now();
}

void sim_advance(unsigned long long n)
{
    clock_advance(n);
}

const struct sim_counts *sim_counts(void)
{
    return &counts;
}
