// SPDX-License-Identifier: GPL-2.0-or-later
// The menu loop: draw, read a line, run the command named by its first
// character, draw again. Commands run to their end. The commands are one
// table: each line of the menu and of the help, and what runs for it.
#include "menu.h"
#include "progress.h"
#include "../device/parts.h"
#include "../image/image.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

#include <string.h>

static const char FILE_ERROR[] = "Errore nell'apertura o lettura del file.";

void quit(int status)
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
        quit(st);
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

static void erase_op(struct session *s, struct outcome *o)
{
    (void)o;
    erase(s->control, s->data);
}

static BOOLEAN erase_done(struct session *s, const struct outcome *o)
{
    (void)s;
    (void)o;
    con_line("\nChip cancellato!");
    return TRUE;
}

static void read_op(struct session *s, struct outcome *o)
{
    (void)o;
    xread(s->control, s->pgmdata, s->part->size, s->data);
}

static BOOLEAN read_done(struct session *s, const struct outcome *o)
{
    (void)s;
    (void)o;
    con_line("\nContenuto del Chip trasferito in memoria!");
    return TRUE;
}

static BOOLEAN load_cmd(struct session *s, const struct outcome *o)
{
    (void)o;
    if (read_fname(s, "Nome del file: ")) {
        struct hex_fault fault;
        if (load_data(s->fname, s->pgmdata, s->part->size, &fault)) {
            con_line("File Caricato in memoria!");
        } else {
            con_line(FILE_ERROR);
            hex_fault_line(&fault, s->part->size, con_printf);
        }
    }
    return TRUE;
}

static BOOLEAN dump_cmd(struct session *s, const struct outcome *o)
{
    (void)o;
    dump(s->pgmdata, s->part->size);
    return FALSE; // the next menu at once
}

static BOOLEAN clear_cmd(struct session *s, const struct outcome *o)
{
    (void)o;
    clear_mem(s->pgmdata, s->part->size);
    con_line("\nMemoria caricata con FF!");
    return TRUE;
}

static void program_op(struct session *s, struct outcome *o)
{
    struct progress bar;
    struct progress_sink ps;
    show_progress(&ps, &bar, s->part->size);
    o->long_pulses = program(s->control, s->pgmdata, s->part->size, &ps, s->data);
}

static BOOLEAN program_done(struct session *s, const struct outcome *o)
{
    (void)s;
    con_line("Ho programmato il Chip!");
    show_long_pulses(o->long_pulses, con_printf);
    return TRUE;
}

static void verify_op(struct session *s, struct outcome *o)
{
    struct mismatch_list ml;
    struct verify_sink vs;
    show_mismatches(&vs, &ml);
    o->ok = verify(s->control, s->pgmdata, s->part->size, &vs, s->data);
}

static BOOLEAN verify_done(struct session *s, const struct outcome *o)
{
    (void)s;
    if (!o->ok)
        return FALSE; // the list and its key were the report
    con_line("Verifica OK!");
    return TRUE;
}

static BOOLEAN save_cmd(struct session *s, const struct outcome *o)
{
    (void)o;
    if (read_fname(s, "Nome del File: ")) {
        if (save_data(s->fname, s->pgmdata, s->part->size))
            con_line("File salvato!");
        else
            con_line(FILE_ERROR);
    }
    return TRUE;
}

static void blank_op(struct session *s, struct outcome *o)
{
    o->ok = blank(s->control, s->part->size, s->data);
}

static BOOLEAN blank_done(struct session *s, const struct outcome *o)
{
    (void)s;
    if (o->ok)
        con_line("\nIl dispositivo e' pulito!");
    else
        con_line("\nIl dispositivo NON e' pulito");
    return TRUE;
}

static BOOLEAN signature_title(struct session *s)
{
    (void)s;
    con_clear();
    con_line("\nLettura dei byte di signature\n");
    return TRUE;
}

static void signature_op(struct session *s, struct outcome *o)
{
    (void)o;
    BYTE sig[3];
    signature(s->control, sig, s->data);
    show_signature(sig);
    show_sibling(sig, s->part);
}

static BOOLEAN enter_wait_only(struct session *s, const struct outcome *o)
{
    (void)s;
    (void)o;
    return TRUE;
}

// M and N ask first; only S (or s) writes the bit.
static BOOLEAN lock_confirm(struct session *s, int lbit)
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
    return first_char(s->answer) == 's' ? TRUE : FALSE;
}

static BOOLEAN lock1_confirm(struct session *s)
{
    return lock_confirm(s, 1);
}

static BOOLEAN lock2_confirm(struct session *s)
{
    return lock_confirm(s, 2);
}

static void lock1_op(struct session *s, struct outcome *o)
{
    (void)o;
    lock(s->control, 1, s->data);
}

static void lock2_op(struct session *s, struct outcome *o)
{
    (void)o;
    lock(s->control, 2, s->data);
}

static BOOLEAN lock1_done(struct session *s, const struct outcome *o)
{
    (void)s;
    (void)o;
    con_line("\nHo programmato il lock bit 1!");
    return TRUE;
}

static BOOLEAN lock2_done(struct session *s, const struct outcome *o)
{
    (void)s;
    (void)o;
    con_line("\nHo programmato il lock bit 2!");
    return TRUE;
}

static BOOLEAN quit_cmd(struct session *s, const struct outcome *o)
{
    (void)s;
    (void)o;
    quit(0);
}

// In the menu's order: letter, line, before, run, after, drives.
static const struct command COMMANDS[] = {
    { 'c', "Cancella il Chip\tC", 0, erase_op, erase_done, TRUE },
    { 'r', "Leggi il Chip\t\tR", 0, read_op, read_done, TRUE },
    { 'l', "Carica il File\t\tL", 0, 0, load_cmd, FALSE },
    { 'd', "Dump della Memoria\tD", 0, 0, dump_cmd, FALSE },
    { 'z', "Cancella la Memoria\tZ", 0, 0, clear_cmd, FALSE },
    { 'p', "Programma il Chip\tP", 0, program_op, program_done, TRUE },
    { 'v', "Verifica il Chip\tV", 0, verify_op, verify_done, TRUE },
    { 's', "Salva su File\t\tS", 0, 0, save_cmd, FALSE },
    { 'b', "Blank Check\t\tB", 0, blank_op, blank_done, TRUE },
    { 'j', "Leggi Signature\t\tJ", signature_title, signature_op, enter_wait_only, TRUE },
    { 'm', "Scrivi Lock Bit 1\tM", lock1_confirm, lock1_op, lock1_done, TRUE },
    { 'n', "Scrivi Lock Bit 2\tN", lock2_confirm, lock2_op, lock2_done, TRUE },
    { 'x', "Esci\t\t\tX", 0, 0, quit_cmd, FALSE },
};

enum { NCOMMANDS = sizeof COMMANDS / sizeof COMMANDS[0] };

void list_commands(void)
{
    for (unsigned i = 0; i < NCOMMANDS; i++)
        con_line(COMMANDS[i].text);
}

static void draw(const struct session *s)
{
    con_clear();
    con_printf("\nMENU DI SELEZIONE - PROGRAMMATORE %s\n\n\n", s->part->title);
    for (unsigned i = 0; i < NCOMMANDS; i++)
        con_line(COMMANDS[i].text);
    con_puts("\n\n"); // the last line's end, then an empty line
    con_puts("Seleziona una lettera: ");
}

// The command's steps in turn; while its operation drives the adapter the
// console never blocks, and what it printed is written out after it.
static void run(struct session *s, const struct command *c)
{
    struct outcome o = { FALSE, 0 };
    if (c->before && !c->before(s))
        return;
    if (c->run) {
        if (c->drives)
            con_nowait(1);
        c->run(s, &o);
        if (c->drives)
            con_nowait(0);
    }
    if (c->after && c->after(s, &o))
        enter_wait(s);
}

void menu(struct session *s)
{
    for (;;) {
        draw(s);
        read_line(s->answer, ANSWER_SIZE);
        int letter = first_char(s->answer);
        for (unsigned i = 0; i < NCOMMANDS; i++) {
            if (COMMANDS[i].letter == letter) {
                run(s, &COMMANDS[i]);
                break;
            }
        }
        // Any other answer is no command: the menu is drawn again.
        port_report();
        // A stop that came during the command ends the run after it.
        int st = sys_stop();
        if (st)
            quit(st);
    }
}
