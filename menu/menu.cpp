// SPDX-License-Identifier: GPL-2.0-or-later
// The menu loop: draw, read a line, run the command named by its first
// character, draw again. Commands run to their end. While a chip operation
// runs (the only time the adapter is away from idle) the console holds
// back what the output does not take at once: a terminal or a pipe that
// stops reading must not hold the chip at programming voltage.
#include "menu.h"
#include "../device/device.h"
#include "../image/image.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

#include <string.h>

static const char FILE_ERROR[] = "Errore nell'apertura o lettura del file.";

static const char *const MENU_TEXT[] = {
    "\nMENU DI SELEZIONE - PROGRAMMATORE 89C2051\n\n",
    "Cancella il Chip\tC",
    "Leggi il Chip\t\tR",
    "Carica il File\t\tL",
    "Dump della Memoria\tD",
    "Cancella la Memoria\tZ",
    "Programma il Chip\tP",
    "Verifica il Chip\tV",
    "Salva su File\t\tS",
    "Blank Check\t\tB",
    "Leggi Signature\t\tJ",
    "Scrivi Lock Bit 1\tM",
    "Scrivi Lock Bit 2\tN",
    "Esci\t\t\tX\n\n",
};

void list_commands(void)
{
    for (unsigned i = 1; i < sizeof MENU_TEXT / sizeof MENU_TEXT[0]; i++)
        con_line(MENU_TEXT[i]);
}

void shutdown(int status)
{
    con_clear();
    tend();
    enable_traps();
    con_line("\n\nPROCEDURA DI CHIUSURA\n\n");
    con_line("Spegni l'alimentazione\n");
    con_line("Togli il CHIP\n");
    con_line("Premi un tasto per continuare!");
    if (status == 0) {
        int st = con_key();
        if (st)
            status = st;
    }
    con_color(0);
    con_clear();
    sys_exit(status);
}

// The first character of the line, with bit 0x20 set: capitals become
// small letters, so commands are chosen without regard to case.
static int first_char(const char *line)
{
    return (unsigned char)line[0] | 0x20;
}

// Reads a line; end of input or a stop request ends the run here.
static void read_line(char *buf, int size)
{
    int st = con_getline(buf, size);
    if (st)
        shutdown(st);
}

static void enter_wait(struct session *s)
{
    port_report(); // while it can still be read, before the next menu
    con_line("\nPremi Enter per continuare...");
    con_getline(s->answer, ANSWER_SIZE); // what was typed is ignored
}

// Reads a file name for L and S into fname; names over FNAME_MAX characters
// are refused rather than cut, so that no other file is opened or replaced.
static BOOLEAN read_fname(struct session *s, const char *prompt)
{
    con_puts(prompt);
    read_line(s->answer, ANSWER_SIZE);
    if (strlen(s->answer) > FNAME_MAX) {
        con_printf("Nome del file troppo lungo (massimo %u caratteri).\n", (unsigned)FNAME_MAX);
        return FALSE;
    }
    strcpy(s->fname, s->answer);
    return TRUE;
}

// Where and why an Intel HEX file was refused, after the error text.
static void hex_fault_line(const struct hex_fault *f)
{
    unsigned line = (unsigned)f->line;
    unsigned value = (unsigned)f->value;
    switch (f->why) {
    case HEX_SYNTAX:
        con_printf("Riga %u: non e' un record Intel HEX valido.\n", line);
        break;
    case HEX_CHECKSUM:
        con_printf("Riga %u: checksum errato.\n", line);
        break;
    case HEX_RANGE:
        con_printf("Riga %u: indirizzo 0x%.4X fuori dalla memoria (0x0000-0x07FF).\n", line, value);
        break;
    case HEX_TYPE:
        con_printf("Riga %u: tipo di record 0x%.2X sconosciuto.\n", line, value);
        break;
    case HEX_NO_END:
        con_line("Fine del file senza il record di fine (:00000001FF).");
        break;
    case HEX_TOO_BIG:
        con_line("File Intel HEX troppo grande (oltre 1 MiB).");
        break;
    default:
        break; // the file could not be opened or read: the error text says it
    }
}

static void load_cmd(struct session *s)
{
    if (read_fname(s, "Nome del file: ")) {
        struct hex_fault fault;
        if (load_data(s->fname, s->pgmdata, &fault)) {
            con_line("File Caricato in memoria!");
        } else {
            con_line(FILE_ERROR);
            hex_fault_line(&fault);
        }
    }
    enter_wait(s);
}

static void save_cmd(struct session *s)
{
    if (read_fname(s, "Nome del File: ")) {
        if (save_data(s->fname, s->pgmdata))
            con_line("File salvato!");
        else
            con_line(FILE_ERROR);
    }
    enter_wait(s);
}

static void lock_cmd(struct session *s, int lbit)
{
    con_clear();
    if (lbit == 1) {
        con_line("\nPROGRAMMAZIONE DEL LOCK BIT 1\n");
        con_line("\nSei sicuro di voler programmare il lock bit 1?\n");
    } else {
        con_line("\nPROGRAMMAZIONE DEL LOCK BIT 2\n");
        con_line("\nSei sicuro di voler programmare il lock bit 2?\n");
    }
    con_line("\nPremi S o N per continuare!");
    read_line(s->answer, ANSWER_SIZE);
    if (first_char(s->answer) != 's')
        return;
    con_nowait(1);
    lock(s->control, lbit, s->data);
    con_nowait(0);
    if (lbit == 1)
        con_line("\nHo programmato il lock bit 1!");
    else
        con_line("\nHo programmato il lock bit 2!");
    enter_wait(s);
}

static void run(struct session *s, int cmd)
{
    BOOLEAN ok;
    switch (cmd) {
    case 'c':
        con_nowait(1);
        erase(s->control, s->data);
        con_nowait(0);
        con_line("\nChip cancellato!");
        enter_wait(s);
        break;
    case 'r':
        con_nowait(1);
        xread(s->control, s->pgmdata, s->data);
        con_nowait(0);
        con_line("\nContenuto del Chip trasferito in memoria!");
        enter_wait(s);
        break;
    case 'l':
        load_cmd(s);
        break;
    case 'd':
        dump(s->pgmdata);
        break;
    case 'z':
        clear_mem(s->pgmdata);
        con_line("\nMemoria caricata con FF!");
        enter_wait(s);
        break;
    case 'p':
        con_nowait(1);
        program(s->control, s->pgmdata, s->data);
        con_nowait(0);
        con_line("Ho programmato il Chip!");
        pulse_report();
        enter_wait(s);
        break;
    case 'v':
        con_nowait(1);
        ok = verify(s->control, s->pgmdata, s->data);
        con_nowait(0);
        if (ok) {
            con_line("Verifica OK!");
            enter_wait(s);
        }
        break;
    case 's':
        save_cmd(s);
        break;
    case 'b':
        con_nowait(1);
        ok = blank(s->control, s->data);
        con_nowait(0);
        if (ok)
            con_line("\nIl dispositivo e' pulito!");
        else
            con_line("\nIl dispositivo NON e' pulito");
        enter_wait(s);
        break;
    case 'j':
        con_clear();
        con_line("\nLettura dei byte di signature\n");
        con_nowait(1);
        signature(s->control, s->data);
        con_nowait(0);
        enter_wait(s);
        break;
    case 'm':
        lock_cmd(s, 1);
        break;
    case 'n':
        lock_cmd(s, 2);
        break;
    case 'x':
        shutdown(0);
    default:
        break; // no command: the menu is drawn again
    }
}

void menu(struct session *s)
{
    for (;;) {
        con_clear();
        for (unsigned i = 0; i < sizeof MENU_TEXT / sizeof MENU_TEXT[0]; i++)
            con_line(MENU_TEXT[i]);
        con_puts("Seleziona una lettera: ");
        read_line(s->answer, ANSWER_SIZE);
        run(s, first_char(s->answer));
        port_report();
        // A stop that came during the command ends the run after it.
        int st = sys_stop();
        if (st)
            shutdown(st);
    }
}
