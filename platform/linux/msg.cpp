// SPDX-License-Identifier: GPL-2.0-or-later
// The message catalogue on Linux: GNU gettext's, domain "chipburn", in the
// language that the environment asks for, chosen as gettext chooses:
// LANGUAGE first (a list such as "de:en"), then the locale of LC_ALL,
// LC_MESSAGES or LANG. Without a locale, in C and POSIX the source texts
// stay (LANGUAGE is then not looked at, as by every gettext program).
//
// Only the lookups take the user's locale: the process keeps the C locale,
// so that nothing else changes with the language (the C library's own
// texts, such as strerror's, numbers, character classes).
//
// A locale that the environment names but that this system has not got
// (en_US.UTF-8 on a system without it generated) still chooses the
// language of the messages: the lookups then run in C.UTF-8, with that
// name as LANGUAGE when LANGUAGE says nothing. The catalogues are looked
// for in CHIPBURN_LOCALEDIR when that is set (a build tree's), else where
// the build installs them.
#include "../msg.h"

#include <libintl.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#ifndef CHIPBURN_LOCALEDIR
#error "CHIPBURN_LOCALEDIR comes from the build: where the catalogues are installed"
#endif

static const char DOMAIN[] = "chipburn";
static const int MASK = LC_MESSAGES_MASK | LC_CTYPE_MASK; // the texts and their encoding

static int ready;
static locale_t user; // the lookups' locale; 0: none, the source texts

// The variable's value, or 0 when it is unset or empty.
static const char *env(const char *name)
{
    const char *v = getenv(name);
    return v && *v ? v : 0;
}

static void start(void)
{
    ready = 1;
    const char *dir = env("CHIPBURN_LOCALEDIR");
    if (!bindtextdomain(DOMAIN, dir ? dir : CHIPBURN_LOCALEDIR))
        return; // no memory: the source texts
    user = newlocale(MASK, "", (locale_t)0);
    if (user)
        return;
    // The environment names a locale this system lacks.
    const char *name = env("LC_ALL");
    if (!name)
        name = env("LC_MESSAGES");
    if (!name)
        name = env("LANG");
    if (!name)
        return;
    user = newlocale(MASK, "C.UTF-8", (locale_t)0);
    if (user && !env("LANGUAGE") && setenv("LANGUAGE", name, 1) != 0) {
        freelocale(user);
        user = 0;
    }
}

const char *msg(const char *msgid)
{
    if (!ready)
        start();
    if (!user)
        return msgid;
    locale_t was = uselocale(user);
    const char *text = dgettext(DOMAIN, msgid);
    uselocale(was);
    return text;
}

const char *msgn(const char *one, const char *many, unsigned long n)
{
    if (!ready)
        start();
    if (!user)
        return n == 1 ? one : many;
    locale_t was = uselocale(user);
    const char *text = dngettext(DOMAIN, one, many, n);
    uselocale(was);
    return text;
}
