// SPDX-License-Identifier: GPL-2.0-or-later
// CHIPBURN.COM's part of the help text; /? is DOS's own help switch.
#include "../platform.h"

const char *sys_help(void)
{
    return "\nPorte: gli indirizzi di LPT1 e LPT2 del BIOS. Anche /? mostra questo aiuto.\n";
}

const char *sys_help_alias(void)
{
    return "/?";
}

// Only the ports could give an error number, and DOS's never fail.
const char *sys_strerror(int)
{
    return "errore";
}
