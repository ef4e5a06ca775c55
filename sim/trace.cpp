// SPDX-License-Identifier: GPL-2.0-or-later
// The trace: one line per port access and per finding,
//   <tick> W C 0D    a write to the control register
//   <tick> W D F7    a write to the data register
//   <tick> R D 1E    a read of the data register
//   <tick> ! text    a finding of the checker
// The tick counts from the bench's start and never wraps.
#include "model.h"
#include "../platform/msg.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILE *file;
static int keep;
static char *mem;
static size_t mem_len, mem_cap;

static void keep_line(const char *line, size_t n)
{
    if (mem_len + n + 1 > mem_cap) {
        size_t ncap = mem_cap ? mem_cap * 2 : 65536;
        while (ncap < mem_len + n + 1)
            ncap *= 2;
        char *m = (char *)realloc(mem, ncap);
        if (!m) {
            fputs(_("chipburn-sim: out of memory for the trace\n"), stderr);
            abort();
        }
        mem = m;
        mem_cap = ncap;
    }
    memcpy(mem + mem_len, line, n);
    mem_len += n;
    mem[mem_len] = 0;
}

static void put(const char *line, int n)
{
    if (n < 0)
        return;
    if (file)
        fwrite(line, 1, (size_t)n, file);
    if (keep)
        keep_line(line, (size_t)n);
}

int trace_open(const char *path, int keep_in_memory)
{
    trace_close();
    mem_len = 0;
    if (mem)
        mem[0] = 0;
    keep = keep_in_memory;
    if (!path || !*path)
        return 0;
    file = fopen(path, "w");
    if (!file)
        return sim_fail(_("CHIPBURN_SIM_TRACE: cannot write %s: %s"), path, strerror(errno));
    // A large buffer: with the real clock, a write to the disk in the middle
    // of a pulse would stretch it.
    static char buffer[1 << 20];
    if (setvbuf(file, buffer, _IOFBF, sizeof buffer) != 0)
        return sim_fail(_("CHIPBURN_SIM_TRACE: cannot buffer %s"), path);
    return 0;
}

void trace_access(char rw, char reg, BYTE value)
{
    if (!file && !keep)
        return;
    char line[48];
    int n = snprintf(line, sizeof line, "%llu %c %c %02X\n", sim_now, rw, reg, value);
    put(line, n);
}

void trace_finding(TICKS tick, const char *text)
{
    if (!file && !keep)
        return;
    char line[160];
    int n = snprintf(line, sizeof line, "%llu ! %s\n", tick, text);
    put(line, n);
}

void trace_close(void)
{
    if (!file)
        return;
    if (fclose(file) != 0)
        fprintf(stderr, _("chipburn-sim: the trace file is incomplete: %s\n"), strerror(errno));
    file = 0;
}

const char *sim_trace(void)
{
    return mem ? mem : "";
}
