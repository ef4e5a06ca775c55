// The bench as a whole: start and stop with settings, the chip's file,
// and what tests may look at.
#include "sim.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

TICKS sim_now;
struct bench_counts counts;

static int running, started_once;
static char chip_path[4096];
static char error[512];
static int save_failed; // reported on stderr, once until a save works
static int chip_lost;   // a save of the run failed

int bench_fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(error, sizeof error, fmt, ap);
    va_end(ap);
    return -1;
}

const char *bench_error(void)
{
    return error;
}

void bench_autostart(void)
{
    if (!started_once)
        bench_start(0);
}

int bench_start(const struct bench_settings *s)
{
    static const struct bench_settings none = { 0, 0, 0, 0, 0, 0, 0, 0 };
    bench_stop();
    started_once = 1;
    if (!s)
        s = &none;
    int lpt1, lpt2;
    struct fault f;
    struct stretch st;
    if (parse_ports(s->ports, &lpt1, &lpt2) != 0 || parse_fault(s->fault, &f) != 0 ||
        parse_stretch(s->stretch, &st) != 0)
        return -1;
    chip_path[0] = 0;
    if (s->chip && *s->chip) {
        if (strlen(s->chip) >= sizeof chip_path - 16)
            return bench_fail("CHIPBURN_SIM_CHIP: the file name is too long");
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
    if (bench_save() == 0) {
        save_failed = 0;
        return;
    }
    if (!save_failed)
        fprintf(stderr, "chipburn-sim: %s\n", error);
    save_failed = 1;
    chip_lost = 1;
}

int bench_chip_lost(void)
{
    return chip_lost;
}

void bench_stop(void)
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

void bench_idle(void)
{
    if (chip_path[0] && chip.dirty)
        save_reporting();
}

int bench_save(void)
{
    if (!chip_path[0])
        return bench_fail("the bench has no chip file");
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

int bench_set_fault(const char *fault)
{
    return parse_fault(fault, &chip.fault);
}

BYTE *bench_code(void)
{
    chip.dirty = 1; // the caller may change it
    return chip.code;
}

BYTE bench_lock(void)
{
    return chip.lock;
}

void bench_set_lock(BYTE bits)
{
    chip.lock = bits & (LOCK_LB1 | LOCK_LB2);
    chip.dirty = 1;
}

WORD bench_address(void)
{
    return chip.addr;
}

int bench_rst(void)
{
    return chip.rst;
}

BYTE bench_mode(void)
{
    return chip.mode;
}

int bench_busy(void)
{
    chip_time(clock_now());
    return chip.busy;
}

BYTE bench_latch(void)
{
    return adapter.latch;
}

BYTE bench_control(void)
{
    return adapter.control;
}

unsigned long long bench_ticks(void)
{
    return clock_now();
}

void bench_advance(unsigned long long n)
{
    clock_advance(n);
}

const struct bench_counts *bench_counts(void)
{
    return &counts;
}
