// SPDX-License-Identifier: GPL-2.0-or-later
// The menu loop: draw, read a line, run the command named by its first
// character, draw again. Commands run to their end. The commands are one
// table: each line of the menu and of the help, and what runs for it.
#include "menu.h"
#include "../device/parts.h"
#include "../front/progress.h"
#include "../front/texts.h"
#include "../image/image.h"
#include "../platform/msg.h"
#include "../platform/platform.h"

#include <string.h>

static const char FILE_ERROR[] = N_("Errore nell'apertura o lettura del file.");

// The first character of the line, with bit 0x20 set: capitals become
// small letters, so commands are chosen without regard to case.
static int first_char(const char *line)
{
    return (unsigned char)line[0] | 0x20;
}

// Reads a line; end of input or a stop request ends the run here.
static void read_line(struct desk *d, char *buf, int size)
{
    int st = con_getline(buf, size);
    if (st)
        quit(d, st);
}

static void enter_wait(struct desk *d)
{
    tell_faults(d->s); // while it can still be read, before the next menu
    con_line(_("\nPremi Enter per continuare..."));
    con_getline(d->answer, ANSWER_SIZE); // what was typed is ignored
}

// Reads a file name for L and S into fname; names over FNAME_MAX characters
// are refused rather than cut, so that no other file is opened or replaced.
static BOOLEAN read_fname(struct desk *d, const char *prompt)
{
    con_puts(prompt);
    read_line(d, d->answer, ANSWER_SIZE);
    if (strlen(d->answer) > FNAME_MAX) {
        con_printf(_("Nome del file troppo lungo (massimo %u caratteri).\n"), (unsigned)FNAME_MAX);
        return FALSE;
    }
    strcpy(d->fname, d->answer);
    return TRUE;
}

static WORD size_of(const struct desk *d)
{
    return d->s->pg->part->size;
}

// The chip operation of a command that needs nothing more.
static void chip_op(struct desk *d, int op, const struct chip_args *a, struct outcome *o)
{
    o->result = on_chip(d->s, op, a, FALSE);
}

// A text, then the Enter wait: the after step of C, R, M and N, whose text
// is the command's own.
static BOOLEAN said(const char *text)
{
    con_line(text);
    return TRUE;
}

static void erase_op(struct desk *d, const struct command *, struct outcome *o)
{
    struct chip_args a = {};
    chip_op(d, CHIP_ERASE, &a, o);
}

static BOOLEAN erase_done(struct desk *, const struct command *, const struct outcome *)
{
    return said(_("\nChip cancellato!"));
}

static void read_op(struct desk *d, const struct command *, struct outcome *o)
{
    struct chip_args a = {};
    a.out = d->s->pgmdata;
    chip_op(d, CHIP_READ, &a, o);
}

static BOOLEAN read_done(struct desk *, const struct command *, const struct outcome *)
{
    return said(_("\nContenuto del Chip trasferito in memoria!"));
}

static BOOLEAN load_cmd(struct desk *d, const struct command *, const struct outcome *)
{
    if (read_fname(d, _("Nome del file: "))) {
        struct load_report lr;
        if (load_image(d->fname, d->s->pgmdata, size_of(d), LOAD_OVER, &lr) == CB_OK) {
            con_line(_("File Caricato in memoria!"));
        } else {
            con_line(_(FILE_ERROR));
            hex_fault_line(&lr.fault, size_of(d), con_printf);
        }
    }
    return TRUE;
}

static BOOLEAN dump_cmd(struct desk *d, const struct command *, const struct outcome *)
{
    dump(d->s->pgmdata, size_of(d));
    return FALSE; // the next menu at once
}

static BOOLEAN clear_cmd(struct desk *d, const struct command *, const struct outcome *)
{
    clear_mem(d->s->pgmdata, size_of(d));
    return said(_("\nMemoria caricata con FF!"));
}

static void program_op(struct desk *d, const struct command *, struct outcome *o)
{
    struct programmer *pg = d->s->pg;
    struct program_view view;
    show_progress(&pg->progress, &view, &pg->port);
    struct chip_args a = {};
    a.image = d->s->pgmdata;
    chip_op(d, CHIP_PROGRAM, &a, o);
    o->long_pulses = pg->long_pulses;
    pg->progress.step = 0;
}

static BOOLEAN program_done(struct desk *, const struct command *, const struct outcome *o)
{
    con_line(_("Ho programmato il Chip!"));
    show_long_pulses(o->long_pulses, con_printf);
    return TRUE;
}

static void verify_op(struct desk *d, const struct command *, struct outcome *o)
{
    struct mismatch_list ml;
    struct verify_sink vs;
    show_mismatches(&vs, &ml);
    struct chip_args a = {};
    a.image = d->s->pgmdata;
    a.vs = &vs;
    chip_op(d, CHIP_VERIFY, &a, o);
}

static BOOLEAN verify_done(struct desk *, const struct command *, const struct outcome *o)
{
    if (o->result != CB_OK)
        return FALSE; // the list and its key were the report
    return said(_("Verifica OK!"));
}

static BOOLEAN save_cmd(struct desk *d, const struct command *, const struct outcome *)
{
    if (read_fname(d, _("Nome del File: "))) {
        if (save_data(d->fname, d->s->pgmdata, size_of(d)))
            con_line(_("File salvato!"));
        else
            con_line(_(FILE_ERROR));
    }
    return TRUE;
}

static void blank_op(struct desk *d, const struct command *, struct outcome *o)
{
    struct chip_args a = {};
    chip_op(d, CHIP_BLANK, &a, o);
}

static BOOLEAN blank_done(struct desk *, const struct command *, const struct outcome *o)
{
    if (o->result == CB_OK)
        return said(_("\nIl dispositivo e' pulito!"));
    return said(_("\nIl dispositivo NON e' pulito"));
}

static BOOLEAN signature_title(struct desk *, const struct command *)
{
    con_clear();
    con_line(_("\nLettura dei byte di signature\n"));
    return TRUE;
}

struct signature_view {
    BYTE sig[3];
    const struct part *chosen;
    struct signature_lines words;
};

static void signature_lines(void *ctx, int)
{
    struct signature_view *v = (struct signature_view *)ctx;
    show_signature(&v->words, v->sig);
    show_sibling(&v->words, v->sig, v->chosen);
}

static void signature_op(struct desk *d, const struct command *, struct outcome *o)
{
    struct signature_view v;
    v.chosen = d->s->pg->part;
    signature_words(&v.words);
    struct chip_args a = {};
    a.sig = v.sig;
    a.show = signature_lines;
    a.ctx = &v;
    chip_op(d, CHIP_SIGNATURE, &a, o);
}

static BOOLEAN enter_wait_only(struct desk *, const struct command *, const struct outcome *)
{
    return TRUE;
}

// Whether the answer is a yes: S (or s), as in Italian, in every language,
// and the letters of the user's own.
static BOOLEAN yes(const char *answer)
{
    int c = first_char(answer);
    if (c == 's')
        return TRUE;
    /* TRANSLATORS: the letters that answer yes to "Premi S o N per
       continuare!", in either case; S answers yes in every language. */
    for (const char *y = _("S"); *y; y++)
        if (c == ((unsigned char)*y | 0x20))
            return TRUE;
    return FALSE;
}

// M and N ask first; only a yes writes the bit.
static BOOLEAN lock_confirm(struct desk *d, const struct command *c)
{
    con_clear();
    con_printf(_("\nPROGRAMMAZIONE DEL LOCK BIT %d\n\n"), c->arg);
    con_printf(_("\nSei sicuro di voler programmare il lock bit %d?\n\n"), c->arg);
    con_line(_("\nPremi S o N per continuare!"));
    read_line(d, d->answer, ANSWER_SIZE);
    return yes(d->answer);
}

static void lock_op(struct desk *d, const struct command *c, struct outcome *o)
{
    struct chip_args a = {};
    a.lbit = c->arg;
    chip_op(d, CHIP_LOCK, &a, o);
}

static BOOLEAN lock_done(struct desk *, const struct command *c, const struct outcome *)
{
    con_printf(_("\nHo programmato il lock bit %d!\n"), c->arg);
    return TRUE;
}

static BOOLEAN quit_cmd(struct desk *d, const struct command *, const struct outcome *)
{
    quit(d, 0);
}

// In the menu's order: letter, line, before, run, after, arg. Each line's
// letter stands at column 24 (the tab stops are 8 apart), in every
// language.
static const struct command COMMANDS[] = {
    { 'c', N_("Cancella il Chip\tC"), 0, erase_op, erase_done, 0 },
    { 'r', N_("Leggi il Chip\t\tR"), 0, read_op, read_done, 0 },
    { 'l', N_("Carica il File\t\tL"), 0, 0, load_cmd, 0 },
    { 'd', N_("Dump della Memoria\tD"), 0, 0, dump_cmd, 0 },
    { 'z', N_("Cancella la Memoria\tZ"), 0, 0, clear_cmd, 0 },
    { 'p', N_("Programma il Chip\tP"), 0, program_op, program_done, 0 },
    { 'v', N_("Verifica il Chip\tV"), 0, verify_op, verify_done, 0 },
    { 's', N_("Salva su File\t\tS"), 0, 0, save_cmd, 0 },
    { 'b', N_("Blank Check\t\tB"), 0, blank_op, blank_done, 0 },
    { 'j', N_("Leggi Signature\t\tJ"), signature_title, signature_op, enter_wait_only, 0 },
    { 'm', N_("Scrivi Lock Bit 1\tM"), lock_confirm, lock_op, lock_done, 1 },
    { 'n', N_("Scrivi Lock Bit 2\tN"), lock_confirm, lock_op, lock_done, 2 },
    { 'x', N_("Esci\t\t\tX"), 0, 0, quit_cmd, 0 },
};

enum { NCOMMANDS = sizeof COMMANDS / sizeof COMMANDS[0] };

void list_commands(void)
{
    for (unsigned i = 0; i < NCOMMANDS; i++)
        con_line(_(COMMANDS[i].text));
}

static void draw(const struct desk *d)
{
    con_clear();
    con_printf(_("\nMENU DI SELEZIONE - PROGRAMMATORE %s\n\n\n"), d->s->pg->part->title);
    list_commands();
    con_puts("\n\n"); // the last line's end, then an empty line
    con_puts(_("Seleziona una lettera: "));
}

// The command's steps in turn; its chip operation runs with the console
// never blocking (on_chip), and what it printed is written out after it.
static void run(struct desk *d, const struct command *c)
{
    struct outcome o = { CB_OK, 0 };
    if (c->before && !c->before(d, c))
        return;
    if (c->run)
        c->run(d, c, &o);
    if (c->after && c->after(d, c, &o))
        enter_wait(d);
}

void menu(struct desk *d)
{
    for (;;) {
        draw(d);
        read_line(d, d->answer, ANSWER_SIZE);
        int letter = first_char(d->answer);
        for (unsigned i = 0; i < NCOMMANDS; i++) {
            if (COMMANDS[i].letter == letter) {
                run(d, &COMMANDS[i]);
                break;
            }
        }
        // Any other answer is no command: the menu is drawn again.
        tell_faults(d->s);
        // A stop that came during the command ends the run after it.
        int st = sys_stop();
        if (st)
            quit(d, st);
    }
}
