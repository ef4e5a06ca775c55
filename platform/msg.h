// SPDX-License-Identifier: GPL-2.0-or-later
// The message catalogue: every text that a front end shows goes through
// _() (or N_() where it stands in a table and is looked up later). The
// source text of each message is the Italian one; a platform with
// catalogues gives the user's language in its place (GNU gettext on
// Linux); CHIPBURN.COM speaks Italian, and there _() is the text itself,
// at no cost in its one 64 KiB segment.
#ifndef CHIPBURN_MSG_H
#define CHIPBURN_MSG_H

#if __STDC_HOSTED__
// The text of msgid in the user's language, or msgid itself.
const char *msg(const char *msgid);
#define _(s) msg(s)
#else
#define _(s) (s)
#endif
#define N_(s) s

#endif
