// SPDX-License-Identifier: GPL-2.0-or-later
// The bench's settings: they stand for the hardware on the desk. Their
// list, as the operator sees it, is chipburn-sim's help text (help.cpp).
#include "model.h"
#include "../platform/msg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

// Turns the text of the bench's settings into values, with one parser for each kind of text. Each
// parser returns 0, or leaves its message in the bench through sim_fail and returns -1.
// sim_settings_from_env gathers the strings but parses just the part and the clock; bench_start
// runs the parsers for ports, fault and stretch later. The part comes first in both places: the
// default chip file is named after it, and its size bounds the fault addresses.
static const char CHIP_SUFFIX[] = ".sim"; // the default chip file: at89c2051.sim

int parse_part(struct bench *b, const char *s, const struct sim_part **p)
{
    if (!s || !*s) {
        *p = sim_default_part();
        return 0;
    }
    for (int i = 0; i < sim_nparts; i++) {
        const char *name = sim_parts[i].name;
        // name + 2 skips the first two letters, so "89c2051" finds AT89C2051 as well.
        if (strcasecmp(s, name) == 0 || strcasecmp(s, name + 2) == 0) { // "AT" optional
            *p = &sim_parts[i];
            return 0;
        }
    }
    char known[64] = "";
    for (int i = 0; i < sim_nparts; i++) {
        // Measuring what is there already lets each round append; a list too long for known is
        // cut, never overrun.
        size_t n = strlen(known);
        snprintf(known + n, sizeof known - n, "%s%s", i ? ", " : "", sim_parts[i].name);
    }
    return sim_fail(b, _("CHIPBURN_SIM_PART: unknown part '%s' (%s)"), s, known);
}

// One hex number of at most max, followed by stop (or by the end of the
// string when end_ok).
static int hex(const char **s, unsigned long max, char stop, int end_ok, unsigned long *out)
{
    const char *p = *s;
    // strtoul would skip blanks and take a sign; asking for a hex digit first refuses both. On
    // success *s is left on the stop character, which the caller steps over.
    if (!*p || !strchr("0123456789abcdefABCDEF", *p))
        return -1;
    char *end;
    unsigned long v = strtoul(p, &end, 16);
    // An overflowing number comes back as ULONG_MAX, so this test refuses it too.
    if (v > max || !(*end == stop || (end_ok && !*end)))
        return -1;
    *out = v;
    *s = end;
    return 0;
}

// Fills *f only when the whole setting is good.
int parse_fault(struct bench *b, const char *s, WORD size, struct fault *f)
{
    struct fault n;
    n.absent = 0;
    n.nstuck = 0;
    if (s && strcmp(s, "nochip") == 0)
        n.absent = 1;
    if (!s || !*s || n.absent) {
        *f = n;
        return 0;
    }
    if (strncmp(s, "stuck=", 6) != 0)
        return sim_fail(b, _("CHIPBURN_SIM_FAULT: unknown fault '%s' (nochip or stuck=ADDR:VALUE,...)"), s);
    const char *p = s + 6;
    // "stuck=1F:FE,20:0" takes two rounds: 1F and FE, then 20 and 0, where the string ends. A
    // trailing comma fails, since the next round finds no address.
    for (;;) {
        unsigned long addr, value;
        // The last valid address is size - 1: with 2048 bytes, 7FF passes and 800 is refused.
        if (hex(&p, size - 1u, ':', 0, &addr) != 0)
            return sim_fail(b, _("CHIPBURN_SIM_FAULT: bad address in '%s' (hex 0-%X, then ':')"), s,
                            size - 1u);
        p++;
        if (hex(&p, 0xFF, ',', 1, &value) != 0)
            return sim_fail(b, _("CHIPBURN_SIM_FAULT: bad value in '%s' (hex 0-FF)"), s);
        if (n.nstuck == MAX_STUCK)
            return sim_fail(b, _("CHIPBURN_SIM_FAULT: more than %d stuck cells"), MAX_STUCK);
        n.stuck_addr[n.nstuck] = (WORD)addr;
        n.stuck_value[n.nstuck] = (BYTE)value;
        n.nstuck++;
        if (!*p) {
            *f = n;
            return 0;
        }
        p++; // ','
    }
}

// Null means both ports, "" means neither; order and repeats don't matter. Unlike the other
// parsers it writes its results as it goes, so after a failure they may be half set.
int parse_ports(struct bench *b, const char *s, int *lpt1, int *lpt2)
{
    if (!s)
        s = "12";
    *lpt1 = 0;
    *lpt2 = 0;
    for (const char *p = s; *p; p++) {
        if (*p == '1')
            *lpt1 = 1;
        else if (*p == '2')
            *lpt2 = 1;
        else
            return sim_fail(b, _("CHIPBURN_SIM_PORTS: '%s' is not 1, 2, 12 or empty"), s);
    }
    return 0;
}

// One decimal number from 1 to max, followed by stop (or by the end of
// the string when end_ok).
static int dec(const char **s, unsigned long max, char stop, int end_ok, unsigned long *out)
{
    const char *p = *s;
    if (*p < '0' || *p > '9')
        return -1;
    char *end;
    unsigned long v = strtoul(p, &end, 10);
    // The limit of 9 counts leading zeros too: 0000000001 is refused.
    if (v < 1 || v > max || end - p > 9 || !(*end == stop || (end_ok && !*end)))
        return -1;
    *out = v;
    *s = end;
    return 0;
}

// Fills *st only when the whole setting is good.
int parse_stretch(struct bench *b, const char *s, struct stretch *st)
{
    struct stretch n;
    n.n = 0;
    if (!s || !*s) {
        *st = n;
        return 0;
    }
    const char *p = s;
    for (;;) {
        unsigned long pulse, ticks;
        if (dec(&p, 999999999ul, ':', 0, &pulse) != 0)
            return sim_fail(b, _("CHIPBURN_SIM_STRETCH: bad pulse number in '%s' (1 and up, then ':')"), s);
        p++;
        // The upper limit is about one second of ticks at 1,193,182 Hz.
        if (dec(&p, 11931ul * 100, ',', 1, &ticks) != 0)
            return sim_fail(b, _("CHIPBURN_SIM_STRETCH: bad tick count in '%s' (1-1193100)"), s);
        if (n.n == MAX_STRETCH)
            return sim_fail(b, _("CHIPBURN_SIM_STRETCH: more than %d pulses"), MAX_STRETCH);
        // Repeats are kept: with "3:100,3:50" pulse_stretch finds pulse 3 twice and stretches it
        // by 150 ticks in all.
        n.pulse[n.n] = pulse;
        n.ticks[n.n] = ticks;
        n.n++;
        if (!*p) {
            *st = n;
            return 0;
        }
        p++; // ','
    }
}

// The strings in *s are not copies: they point into the environment or into the buffer of
// default_chip_name, so both must stay unchanged while *s is in use.
int sim_settings_from_env(struct sim_settings *s)
{
    struct bench *b = default_bench(); // its errors are sim_error()'s
    char *name = default_chip_name();
    memset(s, 0, sizeof *s);
    s->part = getenv("CHIPBURN_SIM_PART");
    const struct sim_part *part;
    if (parse_part(b, s->part, &part) != 0)
        return -1;
    s->chip = getenv("CHIPBURN_SIM_CHIP");
    // An empty name also gets the default file here, whereas bench_start takes null or empty as a
    // chip without a file.
    if (!s->chip || !*s->chip) { // the part's name in lower case, CHIP_SUFFIX
        size_t n = 0;
        // sizeof CHIP_SUFFIX counts the terminating zero, so the suffix still fits within
        // SIM_CHIP_NAME after the longest name.
        for (const char *c = part->name; *c && n < SIM_CHIP_NAME - sizeof CHIP_SUFFIX; c++)
            name[n++] = (char)(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
        strcpy(name + n, CHIP_SUFFIX);
        s->chip = name;
    }
    s->ports = getenv("CHIPBURN_SIM_PORTS");
    const char *clock = getenv("CHIPBURN_SIM_CLOCK");
    if (clock && strcmp(clock, "virtual") == 0)
        s->virtual_clock = 1;
    else if (clock && *clock && strcmp(clock, "real") != 0)
        return sim_fail(b, _("CHIPBURN_SIM_CLOCK: '%s' is not real or virtual"), clock);
    s->fault = getenv("CHIPBURN_SIM_FAULT");
    s->stretch = getenv("CHIPBURN_SIM_STRETCH");
    s->trace = getenv("CHIPBURN_SIM_TRACE");
    s->vcd = getenv("CHIPBURN_SIM_VCD");
    return 0;
}
