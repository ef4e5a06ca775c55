// SPDX-License-Identifier: GPL-2.0-or-later
// The message catalogue: every text that a front end shows goes through
// _() (or N_() where it stands in a table and is looked up later). The
// source text of each message is the Italian one; a platform with
// catalogues gives the user's language in its place (GNU gettext on
// Linux), the others the source text itself.
#ifndef CHIPBURN_MSG_H
#define CHIPBURN_MSG_H

// The text of msgid in the user's language, or msgid itself.
const char *msg(const char *msgid);

#define _(s) msg(s)
#define N_(s) s

#endif
