// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-sim's part of the help text: the bench's settings.
#include "../platform/msg.h"
#include "../platform/platform.h"

const char *sys_help(void)
{
    return _("  2        impostazione del banco non valida\n"
             "\nBanco simulato, impostazioni dall'ambiente:\n"
             "  CHIPBURN_SIM_PART   chip: at89c1051, at89c2051 o at89c4051 (at89c2051)\n"
             "  CHIPBURN_SIM_CHIP   file del chip (at89c2051.sim, secondo il chip)\n"
             "  CHIPBURN_SIM_PORTS  porte presenti: 1, 2, 12 o vuoto (12)\n"
             "  CHIPBURN_SIM_CLOCK  real o virtual (real)\n"
             "  CHIPBURN_SIM_FAULT  nochip o stuck=ADDR:VALORE[,...] (nessuno)\n"
             "  CHIPBURN_SIM_STRETCH  allunga impulsi PROG: N:TICK[,...] (nessuno)\n"
             "  CHIPBURN_SIM_TRACE  file della traccia (nessuno)\n"
             "  CHIPBURN_SIM_VCD    file delle forme d'onda (nessuno)\n"
             "Manuale: man chipburn-sim, man chipburn\n");
}

const char *sys_help_alias(void)
{
    return 0;
}
