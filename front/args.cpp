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
    O_WRITE, O_NO_ERASE, O_NO_VERIFY, O_VERIFY, O_LOCK, O_REPEAT, O_HELP, O_VERSION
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
    { 'c', "verify", O_VERIFY, TRUE },
    { 'l', "lock", O_LOCK, TRUE },
    { 0, "repeat", O_REPEAT, FALSE },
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
        return _("opzione sconosciuta");
    case USE_NEEDS_ARG:
        return _("manca l'argomento dell'opzione");
    case USE_NO_ARG:
        return _("l'opzione non prende argomenti");
    case USE_TWICE:
        return _("opzione data due volte");
    case USE_LOCK:
        return _("lock bit da scrivere: 1, 2 o 12, non");
    case USE_EXTRA:
        return _("argomento di troppo");
    case USE_TWO_PORTS:
        return _("la porta e' data due volte (-P e come argomento)");
    case USE_ALONE:
        return _("l'opzione vale solo con un'azione");
    case USE_WRITE_ONLY:
        return _("l'opzione vale solo con -w");
    case USE_REPEAT_READ:
        return _("--repeat non va con -r (ogni chip sostituirebbe il file del precedente)");
    default:
        return "";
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
    const char *alone;  // -y, -q, --repeat: they need an action
    const char *wonly;  // -n, -V: they need -w
};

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
    struct seen seen = { 0, 0, 0 };
    BOOLEAN options = TRUE;   // until "--"
    const char *other = 0;    // the first argument that is no option
    const char *unknown = 0;  // the first that looks like one but is not
    const char *extra = 0;    // the first plain argument after the port
    const char *port_arg = 0; // the first plain argument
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
        }
        if (seen.alone)
            fail(a, USE_ALONE, seen.alone);
    }
    if (seen.wonly && !(a->actions & ACT_WRITE))
        fail(a, USE_WRITE_ONLY, seen.wonly);
    if (a->repeat && (a->actions & ACT_READ))
        fail(a, USE_REPEAT_READ, a->rfile);
    if (a->why != USE_OK)
        a->run = RUN_USAGE;
}
