// SPDX-License-Identifier: GPL-2.0-or-later
// The informational arguments: -h/--help and --version print their text
// and end the run before anything is installed or the port is touched.
#include "menu.h"
#include "args.h"
#include "../device/parts.h"
#include "../platform/platform.h"

#include <string.h>

#ifndef CHIPBURN_VERSION
#error "CHIPBURN_VERSION comes from the build (the project's version)"
#endif

void usage(void)
{
    con_error("Uso: chipburn [-P PORTA] [-p CHIP] [PORTA]   (il menu)\n"
              "     chipburn [-P PORTA] [-p CHIP] [-y] [-q] [--repeat] AZIONE...\n"
              "     chipburn PORTA [opzioni] AZIONE...\n"
              "Azioni: -s, -r FILE, -e, -b, -w FILE [-n] [-V], -c FILE, -l 1|2|12\n"
              "chipburn --help per l'aiuto.\n");
}

void unknown_part(const char *name)
{
    con_error("chipburn: chip sconosciuto: %s (noti:", name);
    for (int i = 0; i < nparts; i++)
        con_error("%s %s", i ? "," : "", parts[i].name);
    con_error(")\n");
}

void info(int what, const struct part *part)
{
    if (what == RUN_VERSION) {
        con_line("chipburn " CHIPBURN_VERSION);
        return;
    }
    con_line("Uso: CHIPBURN <1 | 2>\n");
    con_printf("Cancella, programma, legge, verifica e protegge l'%s (%u byte)\n", part->name,
               (unsigned)part->size);
    con_line("con l'adattatore sulla porta parallela.\n");
    con_line("Argomento: la prima cifra 1 o 2 sceglie la porta (1 = LPT1, 2 = LPT2);");
    con_line("senza, il programma lo ricorda e usa LPT1 dopo un tasto.");
    // The parts, from the table: the default is what runs without -p.
    con_puts("  -p, --part CHIP  il chip:");
    for (int i = 0; i < nparts; i++)
        con_printf("%s %s%s", i ? "," : "", parts[i].name, &parts[i] == default_part() ? " (senza -p)" : "");
    con_puts("\n");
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
