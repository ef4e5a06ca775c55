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

static void keep_line(struct trace *t, const char *line, size_t n)
{
    if (t->mem_len + n + 1 > t->mem_cap) {
        size_t ncap = t->mem_cap ? t->mem_cap * 2 : 65536;
        while (ncap < t->mem_len + n + 1)
            ncap *= 2;
        char *m = (char *)realloc(t->mem, ncap);
        if (!m) {
            fputs(_("chipburn-sim: out of memory for the trace\n"), stderr);
            abort();
        }
        t->mem = m;
        t->mem_cap = ncap;
    }
    memcpy(t->mem + t->mem_len, line, n);
    t->mem_len += n;
    t->mem[t->mem_len] = 0;
}

static void put(struct trace *t, const char *line, int n)
{
    if (n < 0)
        return;
    if (t->file)
        fwrite(line, 1, (size_t)n, t->file);
    if (t->keep)
        keep_line(t, line, (size_t)n);
}

int trace_open(struct bench *b, const char *path, int keep_in_memory)
{
    struct trace *t = &b->trace;
    trace_close(b);
    t->mem_len = 0;
    if (t->mem)
        t->mem[0] = 0;
    t->keep = keep_in_memory;
    if (!path || !*path)
        return 0;
    t->file = fopen(path, "w");
    if (!t->file)
        return sim_fail(b, _("CHIPBURN_SIM_TRACE: cannot write %s: %s"), path, strerror(errno));
    if (setvbuf(t->file, t->buffer, _IOFBF, sizeof t->buffer) != 0)
        return sim_fail(b, _("CHIPBURN_SIM_TRACE: cannot buffer %s"), path);
    return 0;
}

void trace_access(struct bench *b, char rw, char reg, BYTE value)
{
    struct trace *t = &b->trace;
    if (!t->file && !t->keep)
        return;
    char line[48];
    int n = snprintf(line, sizeof line, "%llu %c %c %02X\n", b->now, rw, reg, value);
    put(t, line, n);
}

void trace_finding(struct bench *b, TICKS tick, const char *text)
{
    struct trace *t = &b->trace;
    if (!t->file && !t->keep)
        return;
    char line[160];
    int n = snprintf(line, sizeof line, "%llu ! %s\n", tick, text);
    put(t, line, n);
}

void trace_close(struct bench *b)
{
    struct trace *t = &b->trace;
    if (!t->file)
        return;
    if (fclose(t->file) != 0)
        fprintf(stderr, _("chipburn-sim: the trace file is incomplete: %s\n"), strerror(errno));
    t->file = 0;
}

void trace_free(struct bench *b)
{
    free(b->trace.mem);
    b->trace.mem = 0;
    b->trace.mem_len = 0;
    b->trace.mem_cap = 0;
}

const char *bench_trace(const struct bench *b)
{
    return b->trace.mem ? b->trace.mem : "";
}
