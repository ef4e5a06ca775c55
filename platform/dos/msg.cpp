// SPDX-License-Identifier: GPL-2.0-or-later
// CHIPBURN.COM speaks Italian: the source texts are its texts.
#include "../msg.h"

const char *msg(const char *msgid)
{
    return msgid;
}
