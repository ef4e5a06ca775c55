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

static int wires; // of the part in the socket: up to A9, A10 or A11

static FILE *file;
static char last[NSIG];
static unsigned long long last_ns;
static int started;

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

static void levels(char *v)
{
    BYTE c = adapter.control;
    v[S_XTAL1] = bit(chip.xtal1);
    v[S_PROG] = bit(chip.prog);
    v[S_LATCH_CLK] = bit(c & CB_AUTOFEED);
    v[S_SELECT_IN] = bit(c & CB_SELECT);
    v[S_DIR_IN] = bit(c & CB_DIR);
    v[S_RST_ON] = bit(chip.rst > 0);
    v[S_RST_12V] = bit(chip.rst == 12);
    v[S_P3_3] = bit(chip.mode & 8);
    v[S_P3_4] = bit(chip.mode & 4);
    v[S_P3_5] = bit(chip.mode & 2);
    v[S_P3_7] = bit(chip.mode & 1);
    for (int i = 0; i < 8; i++)
        v[S_P1_0 + i] = adapter.driver == DRV_NONE ? 'z' : bit(adapter.lines & (1 << i));
    v[S_PC_DRIVES] = bit(adapter.driver == DRV_PC);
    v[S_CHIP_DRIVES] = bit(adapter.driver == DRV_CHIP);
    v[S_BUSY] = bit(chip.busy);
    for (int i = S_A0; i < NSIG; i++)
        v[i] = bit(chip.addr & (1 << (i - S_A0)));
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

int vcd_open(const char *path)
{
    vcd_close(0);
    started = 0;
    if (!path || !*path)
        return 0;
    int bits = 0;
    while ((1u << bits) < chip_size())
        bits++;
    wires = S_A0 + bits;
    file = fopen(path, "w");
    if (!file)
        return sim_fail(_("CHIPBURN_SIM_VCD: cannot write %s: %s"), path, strerror(errno));
    // A large buffer: with the real clock, a write to the disk in the middle
    // of a pulse would stretch it.
    static char buffer[1 << 20];
    if (setvbuf(file, buffer, _IOFBF, sizeof buffer) != 0)
        return sim_fail(_("CHIPBURN_SIM_VCD: cannot buffer %s"), path);
    fputs("$version chipburn-sim $end\n$timescale 1 ns $end\n", file);
    char buf[32];
    fputs("$scope module adapter $end\n", file);
    for (int i = 0; i < wires; i++) {
        if (i == S_BUSY)
            fputs("$upscope $end\n$scope module chip $end\n", file);
        name(i, buf, sizeof buf);
        fprintf(file, "$var wire 1 %c %s $end\n", ident(i), buf);
    }
    fputs("$upscope $end\n$enddefinitions $end\n", file);
    return 0;
}

void vcd_sample(TICKS tick)
{
    if (!file)
        return;
    char v[NSIG];
    levels(v);
    unsigned long long t = ns(tick);
    if (!started) {
        fputs("#0\n$dumpvars\n", file);
        for (int i = 0; i < wires; i++)
            fprintf(file, "%c%c\n", v[i], ident(i));
        fputs("$end\n", file);
        memcpy(last, v, sizeof last);
        last_ns = 0;
        started = 1;
        if (t == 0)
            return;
    }
    int stamped = 0;
    for (int i = 0; i < wires; i++) {
        if (v[i] == last[i])
            continue;
        if (!stamped && t != last_ns)
            fprintf(file, "#%llu\n", t);
        stamped = 1;
        fprintf(file, "%c%c\n", v[i], ident(i));
    }
    if (stamped)
        last_ns = t;
    memcpy(last, v, sizeof last);
}

void vcd_close(TICKS tick)
{
    if (!file)
        return;
    vcd_sample(tick);
    // The dump ends at the end of the run, and at least TAIL_NS after its
    // last change: viewers show a change only up to the last timestamp, so
    // the final return to idle would otherwise be cut.
    unsigned long long t = ns(tick);
    if (t < last_ns + TAIL_NS)
        t = last_ns + TAIL_NS;
    fprintf(file, "#%llu\n", t);
    if (fclose(file) != 0)
        fprintf(stderr, _("chipburn-sim: the VCD file is incomplete: %s\n"), strerror(errno));
    file = 0;
}
