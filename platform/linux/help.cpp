// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn's part of the help text: where the ports are on Linux.
#include "../msg.h"
#include "../platform.h"

const char *sys_help(void)
{
    return _("\nPorte: 1 e' /dev/parport0, 2 e' /dev/parport1, o il percorso di un\n"
             "dispositivo ppdev (/dev/parport2); driver ppdev, basta l'accesso al file,\n"
             "di solito il gruppo lp.\n"
             "Manuale: man chipburn\n");
}

const char *sys_help_alias(void)
{
    return 0;
}
