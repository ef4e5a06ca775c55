// SPDX-License-Identifier: GPL-2.0-or-later
// The informational arguments: -h/--help and --version print their text
// and end the run before anything is installed or the port is touched.
#include "menu.h"
#include "../device/parts.h"
#include "../platform/platform.h"

#include <string.h>

#ifndef CHIPBURN_VERSION
#error "CHIPBURN_VERSION comes from the build (the project's version)"
#endif

int info_arg(const char *arg)
{
    const char *alias = sys_help_alias();
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0 ||
        (alias && strcmp(arg, alias) == 0))
        return INFO_HELP;
    if (strcmp(arg, "--version") == 0)
        return INFO_VERSION;
    return INFO_NONE;
}

void info(int what, const struct part *part)
{
    if (what == INFO_VERSION) {
        con_line("chipburn " CHIPBURN_VERSION);
        return;
    }
    con_line("Uso: CHIPBURN <1 | 2>\n");
    con_printf("Cancella, programma, legge, verifica e protegge l'%s (%u byte)\n", part->name,
               (unsigned)part->size);
    con_line("con l'adattatore sulla porta parallela.\n");
    con_line("Argomento: la prima cifra 1 o 2 sceglie la porta (1 = LPT1, 2 = LPT2);");
    con_line("senza, il programma lo ricorda e usa LPT1 dopo un tasto.");
    con_line("  -h, --help   questo aiuto");
    con_line("  --version    la versione\n");
    con_line("Comandi del menu (la lettera, poi Enter):");
    list_commands();
    con_puts("\n\n");
    con_line("Stato di uscita:");
    con_line("  0        comando X");
    con_line("  1        fine dell'input");
    con_line("  3        l'uscita standard non si puo' scrivere");
    con_line("  128 + n  segnale n (il comando in corso arriva alla fine)");
    con_line("  255      porta assente o non utilizzabile");
    con_puts(sys_help());
}
