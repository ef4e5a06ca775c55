// SPDX-License-Identifier: GPL-2.0-or-later
// The command line into a struct args: the options, their arguments and
// what is wrong with them. Nothing here prints; main and the one-shot run
// turn the result into texts.
#include "args.h"
#include "../platform/msg.h"
#include "../platform/platform.h"

#include <string.h>

// The options. Those that take an argument say so with HAS_ARG.
enum {
    O_PORT, O_PART, O_NO_CHECK, O_QUIET, O_SIGNATURE, O_READ, O_ERASE, O_BLANK,
    O_WRITE, O_NO_ERASE, O_NO_VERIFY, O_ALL_BYTES, O_VERIFY, O_LOCK, O_REPEAT, O_LOG, O_COUNT,
    O_SERIAL, O_SERIAL_FILE, O_SERIAL_OVER, O_HELP, O_VERSION
};

struct option {
    char letter;      // 0: long form only
    const char *name; // without the leading "--"
    int id;
    BOOLEAN has_arg;
};

static const struct option OPTIONS[] = {
    { 'P', "port", O_PORT, TRUE },
    { 'p', "part", O_PART, TRUE },
    { 'y', "no-check", O_NO_CHECK, FALSE },
    { 'q', "quiet", O_QUIET, FALSE },
    { 's', "signature", O_SIGNATURE, FALSE },
    { 'r', "read", O_READ, TRUE },
    { 'e', "erase", O_ERASE, FALSE },
    { 'b', "blank", O_BLANK, FALSE },
    { 'w', "write", O_WRITE, TRUE },
    { 'n', "no-erase", O_NO_ERASE, FALSE },
    { 'V', "no-verify", O_NO_VERIFY, FALSE },
    { 0, "all-bytes", O_ALL_BYTES, FALSE },
    { 'c', "verify", O_VERIFY, TRUE },
    { 'l', "lock", O_LOCK, TRUE },
    { 0, "repeat", O_REPEAT, FALSE },
    { 0, "count", O_COUNT, TRUE },
#if __STDC_HOSTED__ // not in CHIPBURN.COM: see oneshot/run.h
    { 0, "log", O_LOG, TRUE },
    { 0, "serial", O_SERIAL, TRUE },
    { 0, "serial-file", O_SERIAL_FILE, TRUE },
    { 0, "serial-over", O_SERIAL_OVER, FALSE },
#endif
    // -h only as a whole argument (see parse_args): a bundle holding h is
    // not an option, so "-help" and "-h2" keep their old meaning.
    { 0, "help", O_HELP, FALSE },
    { 0, "version", O_VERSION, FALSE },
};
enum { NOPTIONS = sizeof OPTIONS / sizeof OPTIONS[0] };

const char *usage_reason(int why)
{
    switch (why) {
    case USE_UNKNOWN:
        return _("opzione sconosciuta: %s");
    case USE_NEEDS_ARG:
        return _("manca l'argomento dell'opzione: %s");
    case USE_NO_ARG:
        return _("l'opzione non prende argomenti: %s");
    case USE_TWICE:
        return _("opzione data due volte: %s");
    case USE_LOCK:
        return _("lock bit da scrivere: 1, 2 o 12, non %s");
    case USE_EXTRA:
        return _("argomento di troppo: %s");
    case USE_TWO_PORTS:
        return _("la porta e' data due volte (-P e come argomento): %s");
    case USE_ALONE:
        return _("l'opzione vale solo con un'azione: %s");
    case USE_WRITE_ONLY:
        return _("l'opzione vale solo con -w: %s");
    case USE_REPEAT_READ:
        return _("--repeat non va con -r (ogni chip sostituirebbe il file del precedente): %s");
    case USE_COUNT:
        return _("--count prende un numero di chip da 1 in su, non %s");
    case USE_SERIAL:
        return _("--serial prende INDIRIZZO:INIZIO[:PASSO[:BYTE[:big|little]]], con BYTE da 1 "
               "a 4, non %s");
    case USE_REPEAT_ONLY:
        return _("l'opzione vale solo con --repeat: %s");
    case USE_SERIAL_ONLY:
        return _("l'opzione vale solo con --serial: %s");
    case USE_STDIN_REPEAT:
        return _("--repeat non legge l'immagine dallo standard input (che serve alle risposte): %s");
    default:
        return "%s";
    }
}

static const struct option *by_letter(char c)
{
    for (int i = 0; i < NOPTIONS; i++)
        if (OPTIONS[i].letter == c && c != 0)
            return &OPTIONS[i];
    return 0;
}

// "--name" or "--name=value": the option, with *value the text after '='
// (0 without one).
static const struct option *by_name(const char *arg, const char **value)
{
    const char *name = arg + 2;
    size_t len = 0;
    while (name[len] && name[len] != '=')
        len++;
    *value = name[len] == '=' ? name + len + 1 : 0;
    for (int i = 0; i < NOPTIONS; i++)
        if (strlen(OPTIONS[i].name) == len && memcmp(OPTIONS[i].name, name, len) == 0)
            return &OPTIONS[i];
    return 0;
}

// Whether every letter of the bundle "-xyz" is an option, up to the first
// that takes an argument (the rest of the bundle is that argument).
static BOOLEAN known_bundle(const char *arg)
{
    for (const char *p = arg + 1; *p; p++) {
        const struct option *o = by_letter(*p);
        if (!o)
            return FALSE;
        if (o->has_arg)
            return TRUE;
    }
    return TRUE;
}

static void fail(struct args *a, int why, const char *what)
{
    if (a->why == USE_OK) { // the first error is the one told
        a->why = why;
        a->what = what;
    }
}

static void action(struct args *a, unsigned bit, const char *what)
{
    if (a->actions & bit)
        fail(a, USE_TWICE, what);
    a->actions |= bit;
}

static void value(struct args *a, const char **slot, const char *v, const char *what)
{
    if (*slot)
        fail(a, USE_TWICE, what);
    *slot = v;
}

// What the whole line decides: help or version, and the first of the
// options that need another (as typed, for the error).
struct seen {
    int info;           // RUN_HELP or RUN_VERSION once seen
    const char *alone;  // -y, -q, --repeat, --log: they need an action
    const char *wonly;  // -n, -V, --all-bytes, --serial: they need -w
    const char *ronly;  // --count: it needs --repeat
    const char *sonly;  // --serial-file, --serial-over: they need --serial
};

// A number: decimal, or hexadecimal after 0x; at most 32 bits. FALSE for
// anything else (a sign, another character, nothing).
static BOOLEAN number(const char *s, const char *end, BIGINT *v)
{
    BIGINT base = 10;
    if (end - s > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    if (s == end)
        return FALSE;
    BIGINT n = 0;
    for (; s < end; s++) {
        int d = -1;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (base == 16 && *s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else if (base == 16 && *s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        if (d < 0 || n > (0xFFFFFFFFUL - (BIGINT)d) / base)
            return FALSE;
        n = n * base + (BIGINT)d;
    }
    *v = n;
    return TRUE;
}

#if __STDC_HOSTED__ // --serial: not in CHIPBURN.COM
// ADDR:START[:STEP[:BYTES[:ORDER]]] into *sp.
static BOOLEAN serial_plan_of(const char *text, struct serial_plan *sp)
{
    const char *field[5] = { 0, 0, 0, 0, 0 };
    const char *ends[5] = { 0, 0, 0, 0, 0 };
    int n = 0;
    const char *p = text;
    while (n < 5) {
        field[n] = p;
        while (*p && *p != ':')
            p++;
        ends[n++] = p;
        if (!*p)
            break;
        p++;
    }
    if (*p || n < 2)
        return FALSE; // a sixth field, or no START
    BIGINT bytes = 2;
    sp->step = 1;
    sp->little = FALSE;
    if (!number(field[0], ends[0], &sp->addr) || !number(field[1], ends[1], &sp->start) ||
        (n > 2 && !number(field[2], ends[2], &sp->step)) ||
        (n > 3 && !number(field[3], ends[3], &bytes)) || bytes < 1 || bytes > 4)
        return FALSE;
    sp->bytes = (int)bytes;
    if (n > 4) {
        size_t len = (size_t)(ends[4] - field[4]);
        if (len == 6 && memcmp(field[4], "little", 6) == 0)
            sp->little = TRUE;
        else if (len != 3 || memcmp(field[4], "big", 3) != 0)
            return FALSE;
    }
    // The first serial must fit in its bytes.
    return bytes == 4 || sp->start >> (8 * bytes) == 0 ? TRUE : FALSE;
}
#endif

static void first(const char **slot, const char *what)
{
    if (!*slot)
        *slot = what;
}

// One option with its argument (v, 0 for those that take none). what names
// it in an error: the argument as typed.
static void apply(struct args *a, const struct option *o, const char *v, const char *what,
                  struct seen *seen)
{
    switch (o->id) {
    case O_PORT:
        value(a, &a->port, v, what);
        break;
    case O_PART:
        value(a, &a->part, v, what);
        break;
    case O_NO_CHECK:
        a->no_check = TRUE;
        first(&seen->alone, what);
        break;
    case O_QUIET:
        a->quiet = TRUE;
        first(&seen->alone, what);
        break;
    case O_SIGNATURE:
        action(a, ACT_SIGNATURE, what);
        break;
    case O_READ:
        action(a, ACT_READ, what);
        a->rfile = v;
        break;
    case O_ERASE:
        action(a, ACT_ERASE, what);
        break;
    case O_BLANK:
        action(a, ACT_BLANK, what);
        break;
    case O_WRITE:
        action(a, ACT_WRITE, what);
        a->wfile = v;
        break;
    case O_NO_ERASE:
        a->no_erase = TRUE;
        first(&seen->wonly, what);
        break;
    case O_NO_VERIFY:
        a->no_verify = TRUE;
        first(&seen->wonly, what);
        break;
    case O_ALL_BYTES:
        a->all_bytes = TRUE;
        first(&seen->wonly, what);
        break;
    case O_VERIFY:
        action(a, ACT_VERIFY, what);
        a->cfile = v;
        break;
    case O_LOCK:
        action(a, ACT_LOCK, what);
        if (strcmp(v, "1") == 0)
            a->lbits = 1;
        else if (strcmp(v, "2") == 0)
            a->lbits = 2;
        else if (strcmp(v, "12") == 0)
            a->lbits = 3;
        else
            fail(a, USE_LOCK, v);
        break;
    case O_REPEAT:
        a->repeat = TRUE;
        first(&seen->alone, what);
        break;

    case O_COUNT: {
        BIGINT n = 0;
        if (a->count)
            fail(a, USE_TWICE, what);
        if (!number(v, v + strlen(v), &n) || n == 0 || n > 0xFFFFu)
            fail(a, USE_COUNT, v);
        a->count = n ? (unsigned)n : 1;
        first(&seen->ronly, what);
        break;
    }
#if __STDC_HOSTED__ // not in CHIPBURN.COM: see oneshot/run.h
    case O_LOG:
        value(a, &a->log, v, what);
        first(&seen->alone, what);
        break;
    case O_SERIAL:
        if (a->serial)
            fail(a, USE_TWICE, what);
        a->serial = TRUE;
        if (!serial_plan_of(v, &a->plan))
            fail(a, USE_SERIAL, v);
        first(&seen->wonly, what);
        break;
    case O_SERIAL_FILE:
        value(a, &a->serial_file, v, what);
        first(&seen->sonly, what);
        break;
    case O_SERIAL_OVER:
        a->serial_over = TRUE;
        first(&seen->sonly, what);
        break;
#endif
    case O_HELP:
        if (!seen->info)
            seen->info = RUN_HELP;
        break;
    case O_VERSION:
        if (!seen->info)
            seen->info = RUN_VERSION;
        break;
    }
}

void parse_args(int argc, char *const *argv, struct args *a)
{
    memset(a, 0, sizeof *a);
    const char *alias = sys_help_alias();
    struct seen seen = { 0, 0, 0, 0, 0 };
    BOOLEAN options = TRUE;   // until "--"
    const char *other = 0;    // the first argument that is no option
    const char *unknown = 0;  // the first that looks like one but is not
    const char *extra = 0;    // the first plain argument after the port
    const char *port_arg = 0; // the first plain argument
    const char *unknown_after_port = 0; // the first unknown option after the port argument
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        BOOLEAN plain = !options || arg[0] != '-' || arg[1] == 0;
        if (options && (strcmp(arg, "-h") == 0 || (alias && strcmp(arg, alias) == 0))) {
            if (!seen.info)
                seen.info = RUN_HELP;
            continue;
        }
        if (plain) {
            if (!other)
                other = arg;
            if (!port_arg)
                port_arg = arg;
            else if (!extra)
                extra = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options = FALSE;
            continue;
        }
        if (arg[1] == '-') {
            const char *v;
            const struct option *o = by_name(arg, &v);
            if (!o) {
                if (other && !unknown_after_port)
                    unknown_after_port = arg;
                if (!other)
                    other = arg;
                if (!unknown)
                    unknown = arg;
                continue;
            }
            if (o->has_arg && !v) {
                if (i + 1 < argc)
                    v = argv[++i];
                else
                    fail(a, USE_NEEDS_ARG, arg);
            } else if (!o->has_arg && v) {
                fail(a, USE_NO_ARG, arg);
                continue;
            }
            if (!o->has_arg || v)
                apply(a, o, v, arg, &seen);
            continue;
        }
        if (!known_bundle(arg)) {
            if (other && !unknown_after_port)
                unknown_after_port = arg;
            if (!other)
                other = arg;
            if (!unknown)
                unknown = arg;
            continue;
        }
        for (const char *p = arg + 1; *p; p++) {
            const struct option *o = by_letter(*p);
            if (!o->has_arg) {
                apply(a, o, 0, arg, &seen);
                continue;
            }
            const char *v = p[1] ? p + 1 : 0;
            if (!v && i + 1 < argc)
                v = argv[++i];
            if (v)
                apply(a, o, v, arg, &seen);
            else
                fail(a, USE_NEEDS_ARG, arg);
            break;
        }
    }

    if (seen.info) {
        a->run = seen.info;
        a->why = USE_OK;
        a->what = 0;
        return;
    }
    if (a->actions) {
        a->run = RUN_ONESHOT;
        if (unknown)
            fail(a, USE_UNKNOWN, unknown);
        if (a->port && port_arg)
            fail(a, USE_TWO_PORTS, port_arg);
        if (extra)
            fail(a, USE_EXTRA, extra);
        if (!a->port)
            a->port = port_arg;
    } else {
        a->run = RUN_MENU;
        if (a->port) {
            // -P is new: the old rule does not apply to the rest.
            if (unknown)
                fail(a, USE_UNKNOWN, unknown);
            if (port_arg)
                fail(a, USE_TWO_PORTS, port_arg);
        } else {
            a->port = other; // the old rule: its first digit 1 or 2 decides
            // After the port, what begins with "-" is an option, known or
            // not.
            if (unknown_after_port)
                fail(a, USE_UNKNOWN, unknown_after_port);
        }
        if (seen.alone)
            fail(a, USE_ALONE, seen.alone);
    }
    if (seen.wonly && !(a->actions & ACT_WRITE))
        fail(a, USE_WRITE_ONLY, seen.wonly);
    if (a->repeat && (a->actions & ACT_READ))
        fail(a, USE_REPEAT_READ, a->rfile);
    if (seen.ronly && !a->repeat)
        fail(a, USE_REPEAT_ONLY, seen.ronly);
    if (seen.sonly && !a->serial)
        fail(a, USE_SERIAL_ONLY, seen.sonly);
    if (a->repeat && a->wfile && strcmp(a->wfile, "-") == 0)
        fail(a, USE_STDIN_REPEAT, a->wfile);
    if (a->repeat && a->cfile && strcmp(a->cfile, "-") == 0)
        fail(a, USE_STDIN_REPEAT, a->cfile);
    if (a->why != USE_OK)
        a->run = RUN_USAGE;
}
