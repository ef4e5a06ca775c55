// SPDX-License-Identifier: GPL-2.0-or-later
// A bench as a whole: start and stop with settings, the chip's file, and
// what tests may look at; bench_new and bench_free for a bench of its own.
#include "model.h"
#include "../platform/msg.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Runs a bench from start to stop. bench_start checks the settings, loads or erases the chip and
// sets up clock, adapter, trace and waveform; sim_sync then brings the chip up to the clock before
// port accesses, and bench_stop saves and closes. The running flag is set last, so a start that
// fails must close what it opened itself. Failures put their text in b->error through sim_fail,
// whose -1 callers pass straight on.
int sim_fail(struct bench *b, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b->error, sizeof b->error, fmt, ap);
    va_end(ap);
    return -1;
}

void bench_clear(struct bench *b)
{
    b->cleared = 1;
    b->lpt1 = 1;
    b->lpt2 = 1;
    chipfile_clear(b);
}

int bench_start(struct bench *b, const struct sim_settings *s)
{
    static const struct sim_settings none = { 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    bench_stop(b);
    b->started_once = 1;
    if (!s)
        s = &none;
    int lpt1, lpt2;
    const struct sim_part *part;
    struct fault f;
    struct stretch st;
    // Every text is parsed before the chip file is touched. The order matters: parse_fault needs
    // the part's size.
    if (parse_part(b, s->part, &part) != 0 || parse_ports(b, s->ports, &lpt1, &lpt2) != 0 ||
        parse_fault(b, s->fault, part->size, &f) != 0 || parse_stretch(b, s->stretch, &st) != 0)
        return -1;
    b->chip.part = part; // the chip file's size follows it
    b->chip_path[0] = 0;
    if (s->chip && *s->chip) {
        if (strlen(s->chip) >= sizeof b->chip_path - 16)
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: the file name is too long"));
        if (chipfile_open(b, s->chip) != 0)
            return -1;
        // Stored once the file is open, so a failed start leaves the path empty and bench_save
        // refuses.
        strcpy(b->chip_path, s->chip);
    } else {
        chip_erase_all(b);
    }
    b->chip.fault = f;
    // Loading or erasing the chip doesn't count as a change to save.
    b->chip.dirty = 0;
    b->save_failed = 0;
    b->chip_lost = 0;
    b->lpt1 = lpt1;
    b->lpt2 = lpt2;
    clock_start(b, s->virtual_clock);
    pulse_start(b, s->virtual_clock, &st);
    b->now = 0;
    memset(&b->counts, 0, sizeof b->counts);
    check_start(b);
    adapter_power_on(b);
    if (trace_open(b, s->trace, s->keep_trace) != 0) {
        chipfile_close(b);
        return -1;
    }
    if (vcd_open(b, s->vcd) != 0) {
        trace_close(b);
        chipfile_close(b);
        return -1;
    }
    // Writes the waveform's opening values, so it follows adapter_power_on.
    vcd_sample(b, 0);
    b->running = 1;
    return 0;
}

int bench_save(struct bench *b)
{
    if (!b->chip_path[0])
        return sim_fail(b, _("the bench has no chip file"));
    return chipfile_save(b);
}

// Prints the first of a row of failures and stays quiet until a save succeeds. chip_lost stays set
// until the next start, even if a later save works.
static void save_reporting(struct bench *b)
{
    if (bench_save(b) == 0) {
        b->save_failed = 0;
        return;
    }
    if (!b->save_failed)
        fprintf(stderr, _("chipburn-sim: %s\n"), b->error);
    b->save_failed = 1;
    b->chip_lost = 1;
}

void bench_stop(struct bench *b)
{
    if (!b->running)
        return;
    // Catches up first, so that the save sees a finished write and vcd_close gets the final time.
    sim_sync(b);
    if (b->chip_path[0] && b->chip.dirty)
        save_reporting(b);
    chipfile_close(b);
    trace_close(b);
    vcd_close(b, b->now);
    b->running = 0;
}

void sim_idle(struct bench *b)
{
    if (b->chip_path[0] && b->chip.dirty)
        save_reporting(b);
}

// With busy_end at 2000 and the clock at 2400, the chip is stepped and sampled at 2000 before now
// becomes 2400; otherwise the waveform would show the end of busy too late.
void sim_sync(struct bench *b)
{
    TICKS now = clock_now(b);
    if (b->chip.busy && b->chip.busy_end <= now) {
        b->now = b->chip.busy_end;
        chip_time(b, b->now);
        vcd_sample(b, b->now);
    }
    b->now = now;
}

struct bench *bench_new(const struct sim_settings *s, char *err, size_t size)
{
    // The zeroed memory matters: bench_start calls bench_stop, which reads running.
    struct bench *b = (struct bench *)calloc(1, sizeof *b);
    if (!b) {
        snprintf(err, size, "no memory for a bench");
        return 0;
    }
    bench_clear(b);
    if (bench_start(b, s) == 0)
        return b;
    // Copied before bench_free, as the text lives inside the bench.
    snprintf(err, size, "%s", b->error);
    bench_free(b);
    return 0;
}

void bench_free(struct bench *b)
{
    if (!b)
        return;
    bench_stop(b);
    findings_free(b);
    trace_free(b);
    free(b);
}

// --- what tests look at --------------------------------------------------------

BYTE *bench_code(struct bench *b)
{
    // Even a caller that just reads causes a save at the next idle or stop, if there is a chip
    // file.
    b->chip.dirty = 1; // the caller may change it
    return b->chip.code;
}

BYTE bench_lock(const struct bench *b)
{
    return b->chip.lock;
}

unsigned long long bench_ticks(struct bench *b)
{
    // Asks the clock itself, since b->now can lag until the next sim_sync.
    return clock_now(b);
}

void bench_advance(struct bench *b, unsigned long long n)
{
    clock_advance(b, n);
}
