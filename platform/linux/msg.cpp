// SPDX-License-Identifier: GPL-2.0-or-later
// The message catalogue on Linux: GNU gettext's, domain "chipburn".
#include "../msg.h"

#include <libintl.h>

const char *msg(const char *msgid)
{
    return dgettext("chipburn", msgid);
}
