// SPDX-License-Identifier: GPL-2.0-or-later
// The message catalogue: every text that a front end shows goes through
// _() (or N_() where it stands in a table and is looked up later, msgn()
// where a number chooses between forms). The source text of each message
// is the Italian one; a platform with catalogues gives the user's language
// in its place (GNU gettext on Linux), the others the source text itself.
//
// A lookup may take time (the first one reads the catalogue): none is made
// while a chip operation drives the adapter. What an operation's callbacks
// write is looked up before the operation starts.
#ifndef CHIPBURN_MSG_H
#define CHIPBURN_MSG_H

#if __STDC_HOSTED__
// The text of msgid in the user's language, or msgid itself.
const char *msg(const char *msgid) __attribute__((format_arg(1)));
// The form of a text for the number n: one (msgid) or many (its plural,
// for n != 1 in the source language), in the user's language.
const char *msgn(const char *one, const char *many, unsigned long n)
    __attribute__((format_arg(1), format_arg(2)));
#else
// CHIPBURN.COM, built freestanding, speaks Italian: the source texts are
// its texts, and a lookup costs it no code.
__attribute__((format_arg(1))) static inline const char *msg(const char *msgid)
{
    return msgid;
}
__attribute__((format_arg(1), format_arg(2))) static inline const char *
msgn(const char *one, const char *many, unsigned long n)
{
    return n == 1 ? one : many;
}
#endif

#define _(s) msg(s)
#define N_(s) s

#endif
