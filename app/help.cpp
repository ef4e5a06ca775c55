// SPDX-License-Identifier: GPL-2.0-or-later
// The texts of the command line: -h/--help and --version, which end the
// run before anything is installed or the port is touched, the usage after
// a usage error, and an unknown -p name.
#include "help.h"
#include "../device/parts.h"
#include "../front/args.h"
#include "../menu/menu.h"
#include "../platform/msg.h"
#include "../platform/platform.h"

#include <string.h>

#ifndef CHIPBURN_VERSION
#error "CHIPBURN_VERSION comes from the build (the project's version)"
#endif

// Prints the command line's own texts through the console functions and returns, leaving the exit
// and its status to the caller. The usage text and the complaint about an unknown chip go to
// con_error, so they stay apart from the output of info, which uses con_line, con_puts and
// con_printf. Chip names come from the parts table and the menu's commands from list_commands;
// options and exit statuses are literal text, so a change to one of those must be repeated here by
// hand.
void usage(void)
{
    // The text is itself the format string of con_error, so a literal percent sign added to it
    // would have to be doubled.
    con_error(_("Uso: chipburn [-P PORTA] [-p CHIP] [PORTA]   (il menu)\n"
              "     chipburn [-P PORTA] [-p CHIP] [-y] [-q] [--repeat] AZIONE...\n"
              "     chipburn PORTA [opzioni] AZIONE...\n"
              "Azioni: -s, -r FILE, -e, -b, -w FILE [-n] [-V] [--all-bytes], -c FILE, -l 1|2|12\n"
              "chipburn --help per l'aiuto.\n"));
}

void unknown_part(const char *name)
{
    con_error(_("chipburn: chip sconosciuto: %s (noti:"), name);
    // Each name brings its own leading space and, from the second on, a comma before it: two parts
    // A and B give "(noti: A, B)". The line ends only after the loop.
    for (int i = 0; i < nparts; i++)
        con_error("%s %s", i ? "," : "", parts[i].name);
    con_error(")\n");
}

// Any value of what other than RUN_VERSION prints the help. The help reads part without a null
// test; main passes the default part when the -p name is unknown, so --help still works then.
void info(int what, const struct part *part)
{
    if (what == RUN_VERSION) {
        con_line("chipburn " CHIPBURN_VERSION);
        return;
    }
    con_line(_("Uso: CHIPBURN <1 | 2>\n"));
    // con_printf adds no newline, unlike con_line, so the format carries its own. The cast makes
    // the argument match %u.
    con_printf(_("Cancella, programma, legge, verifica e protegge l'%s (%u byte)\n"), part->name,
               (unsigned)part->size);
    con_line(_("con l'adattatore sulla porta parallela.\n"));
    con_line(_("Il menu:      chipburn [-P PORTA] [-p CHIP] [PORTA]"));
    con_line(_("Una volta:    chipburn [-P PORTA] [-p CHIP] [-y] [-q] [--repeat] AZIONE..."));
    con_line(_("              chipburn PORTA [opzioni] AZIONE...\n"));
    con_line(_("Porta: la prima cifra 1 o 2 sceglie la porta (1 = LPT1, 2 = LPT2);"));
    con_line(_("senza, il menu lo ricorda e usa LPT1 dopo un tasto, le azioni LPT1."));
    con_line(_("  -P, --port PORTA    la porta (come l'argomento)"));
    // con_puts leaves the line open: the names of the loop follow on it, and the con_line after
    // the loop closes it.
    con_puts(_("  -p, --part CHIP     il chip:"));
    for (int i = 0; i < nparts; i++)
        con_printf(" %s", parts[i].name);
    con_line(_(" (\"AT\" e"));
    // Names default_part() and not part: this is the chip the menu takes without -p, even when
    // --help came with a -p of its own.
    con_printf(_("                      maiuscole a piacere); senza, il menu prende l'%s\n"),
               default_part()->name);
    con_line(_("                      e le azioni il chip che la signature indica"));
    con_line(_("  -h, --help          questo aiuto"));
    con_line(_("  --version           la versione\n"));
    con_line(_("Azioni, eseguite in quest'ordine, ciascuna al piu' una volta:"));
    con_line(_("  -s, --signature     mostra la signature e il chip che indica"));
    con_line(_("  -r, --read FILE     legge il chip in FILE"));
    con_line(_("  -e, --erase         cancella il chip"));
    con_line(_("  -b, --blank         blank check"));
    con_line(_("  -w, --write FILE    cancella, programma FILE e verifica"));
    con_line(_("  -n, --no-erase      -w senza cancellare"));
    con_line(_("  -V, --no-verify     -w senza verificare"));
    con_line(_("  --all-bytes         -w scrive anche i byte FF (senza, li salta)"));
    con_line(_("  -c, --verify FILE   confronta il chip con FILE"));
    con_line(_("  -l, --lock 1|2|12   scrive i lock bit (per ultimo)"));
    con_line(_("FILE - e' lo standard input (-w, -c) o lo standard output (-r)."));
    con_line(_("Prima di tutto la signature: zoccolo vuoto (FF FF FF) o un altro chip"));
    con_line(_("fermano l'esecuzione; poi si leggono e controllano i file."));
    con_line(_("  -y, --no-check      prosegue qualunque sia la signature"));
    con_line(_("  -q, --quiet         solo gli errori"));
    con_line(_("  --repeat            un chip dopo l'altro, Enter prima di ciascuno"));
    con_line(_("                      (r: lo stesso chip di nuovo, q: fine)"));
    con_line(_("  --count N           con --repeat: fine dopo N chip riusciti"));
#if __STDC_HOSTED__ // not in CHIPBURN.COM: see oneshot/run.h
    con_line(_("  --log FILE          una riga JSON per chip aggiunta a FILE"));
    con_line(_("  --serial IND:INIZIO[:PASSO[:BYTE[:big|little]]]"));
    con_line(_("                      un numero di serie all'indirizzo IND di ogni chip"));
    con_line(_("  --serial-file FILE  il prossimo numero di serie, da un'esecuzione all'altra"));
    con_line(_("  --serial-over       il numero di serie puo' coprire byte dell'immagine"));
#endif
    // The line before is already ended, so this newline leaves one blank line.
    con_puts("\n");
    con_line(_("Comandi del menu (la lettera, poi Enter):"));
    list_commands();
    con_puts("\n\n");
    con_line(_("Stato di uscita:"));
    con_line(_("  0        comando X; azioni: tutte riuscite"));
    con_line(_("  1        fine dell'input"));
    con_line(_("  3        l'uscita standard non si puo' scrivere"));
    con_line(_("  4        la verifica o il blank check ha trovato differenze"));
    con_line(_("  5        nessun chip, o un chip diverso"));
    con_line(_("  6        un file non si legge, ha la lunghezza sbagliata o non si scrive"));
    con_line(_("  64       errore negli argomenti"));
    // For example, signal 2 gives status 130.
    con_line(_("  128 + n  segnale n (il comando in corso arriva alla fine)"));
    con_line(_("  255      porta assente o non utilizzabile"));
    // Printed as plain text, not as a format, and with nothing added, so the platform's text must
    // bring its own line ends.
    con_puts(sys_help());
}
