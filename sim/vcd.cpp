// SPDX-License-Identifier: GPL-2.0-or-later
// The waveform: a Value Change Dump of the adapter's lines and the chip,
// timescale 1 ns. Every signal is a 1-bit wire (sigrok's VCD input takes
// no vectors): the data lines, the address counter and RST's level are
// spread over several wires. Data lines that nobody drives are z.
#include "model.h"
#include "../platform/platform.h"
#include "../platform/msg.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

static const unsigned long long TAIL_NS = 1000000; // 1 ms

enum {
    S_XTAL1, S_PROG, S_LATCH_CLK, S_SELECT_IN, S_DIR_IN,
    S_RST_ON, S_RST_12V,
    S_P3_3, S_P3_4, S_P3_5, S_P3_7,
    S_P1_0, // .. S_P1_0 + 7
    S_PC_DRIVES = S_P1_0 + 8, S_CHIP_DRIVES,
    S_BUSY,
    S_A0, // .. S_A0 + 11: as many as the part's addresses need
    NSIG = S_A0 + 12
};
static_assert((int)NSIG == (int)VCD_WIRES, "struct vcd holds every signal");

static char bit(int v)
{
    return v ? '1' : '0';
}

static void name(int i, char *buf, size_t n)
{
    static const char *const fixed[] = {
        "XTAL1", "PROG", "LATCH_CLK", "SELECT_IN", "DIR_IN", "RST_ON", "RST_12V",
        "P3_3", "P3_4", "P3_5", "P3_7"
    };
    if (i < S_P1_0)
        snprintf(buf, n, "%s", fixed[i]);
    else if (i < S_PC_DRIVES)
        snprintf(buf, n, "P1_%d", i - S_P1_0);
    else if (i == S_PC_DRIVES)
        snprintf(buf, n, "PC_DRIVES");
    else if (i == S_CHIP_DRIVES)
        snprintf(buf, n, "CHIP_DRIVES");
    else if (i == S_BUSY)
        snprintf(buf, n, "BUSY");
    else
        snprintf(buf, n, "A%d", i - S_A0);
}

static void levels(struct bench *b, char *v)
{
    BYTE c = b->adapter.control;
    v[S_XTAL1] = bit(b->chip.xtal1);
    v[S_PROG] = bit(b->chip.prog);
    v[S_LATCH_CLK] = bit(c & CB_AUTOFEED);
    v[S_SELECT_IN] = bit(c & CB_SELECT);
    v[S_DIR_IN] = bit(c & CB_DIR);
    v[S_RST_ON] = bit(b->chip.rst > 0);
    v[S_RST_12V] = bit(b->chip.rst == 12);
    v[S_P3_3] = bit(b->chip.mode & 8);
    v[S_P3_4] = bit(b->chip.mode & 4);
    v[S_P3_5] = bit(b->chip.mode & 2);
    v[S_P3_7] = bit(b->chip.mode & 1);
    for (int i = 0; i < 8; i++)
        v[S_P1_0 + i] = b->adapter.driver == DRV_NONE ? 'z' : bit(b->adapter.lines & (1 << i));
    v[S_PC_DRIVES] = bit(b->adapter.driver == DRV_PC);
    v[S_CHIP_DRIVES] = bit(b->adapter.driver == DRV_CHIP);
    v[S_BUSY] = bit(b->chip.busy);
    for (int i = S_A0; i < NSIG; i++)
        v[i] = bit(b->chip.addr & (1 << (i - S_A0)));
}

static unsigned long long ns(TICKS t)
{
    return t / TICK_HZ * 1000000000ull + t % TICK_HZ * 1000000000ull / TICK_HZ;
}

// Identifiers: one printable character each, from '!'.
static char ident(int i)
{
    return (char)('!' + i);
}

int vcd_open(struct bench *b, const char *path)
{
    struct vcd *w = &b->vcd;
    vcd_close(b, 0);
    w->started = 0;
    if (!path || !*path)
        return 0;
    int bits = 0;
    while ((1u << bits) < chip_size(b))
        bits++;
    w->wires = S_A0 + bits;
    w->file = fopen(path, "w");
    if (!w->file)
        return sim_fail(b, _("CHIPBURN_SIM_VCD: cannot write %s: %s"), path, strerror(errno));
    if (setvbuf(w->file, w->buffer, _IOFBF, sizeof w->buffer) != 0)
        return sim_fail(b, _("CHIPBURN_SIM_VCD: cannot buffer %s"), path);
    fputs("$version chipburn-sim $end\n$timescale 1 ns $end\n", w->file);
    char buf[32];
    fputs("$scope module adapter $end\n", w->file);
    for (int i = 0; i < w->wires; i++) {
        if (i == S_BUSY)
            fputs("$upscope $end\n$scope module chip $end\n", w->file);
        name(i, buf, sizeof buf);
        fprintf(w->file, "$var wire 1 %c %s $end\n", ident(i), buf);
    }
    fputs("$upscope $end\n$enddefinitions $end\n", w->file);
    return 0;
}

void vcd_sample(struct bench *b, TICKS tick)
{
    struct vcd *w = &b->vcd;
    if (!w->file)
        return;
    char v[NSIG];
    levels(b, v);
    unsigned long long t = ns(tick);
    if (!w->started) {
        fputs("#0\n$dumpvars\n", w->file);
        for (int i = 0; i < w->wires; i++)
            fprintf(w->file, "%c%c\n", v[i], ident(i));
        fputs("$end\n", w->file);
        memcpy(w->last, v, sizeof w->last);
        w->last_ns = 0;
        w->started = 1;
        if (t == 0)
            return;
    }
    int stamped = 0;
    for (int i = 0; i < w->wires; i++) {
        if (v[i] == w->last[i])
            continue;
        if (!stamped && t != w->last_ns)
            fprintf(w->file, "#%llu\n", t);
        stamped = 1;
        fprintf(w->file, "%c%c\n", v[i], ident(i));
    }
    if (stamped)
        w->last_ns = t;
    memcpy(w->last, v, sizeof w->last);
}

void vcd_close(struct bench *b, TICKS tick)
{
    struct vcd *w = &b->vcd;
    if (!w->file)
        return;
    vcd_sample(b, tick);
    // The dump ends at the end of the run, and at least TAIL_NS after its
    // last change: viewers show a change only up to the last timestamp, so
    // the final return to idle would otherwise be cut.
    unsigned long long t = ns(tick);
    if (t < w->last_ns + TAIL_NS)
        t = w->last_ns + TAIL_NS;
    fprintf(w->file, "#%llu\n", t);
    if (fclose(w->file) != 0)
        fprintf(stderr, _("chipburn-sim: the VCD file is incomplete: %s\n"), strerror(errno));
    w->file = 0;
}
