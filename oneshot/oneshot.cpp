// SPDX-License-Identifier: GPL-2.0-or-later
// The one-shot run of the command line: signature check, then -r, -e, -b,
// -w (erase, program, verify), -c, -l, whatever their order on the line;
// each step a line on standard output, errors and notices on standard
// error, and an exit status that says how it went. Nothing is asked and
// nothing waited for, except with --repeat, which runs the same steps on
// one chip after another.
//
// Checks come before the chip is changed: the signature is read first (an
// empty socket, or a chip of another part, refuses the run), then every
// input file is read and checked and every output file created, so that a
// refused run has driven nothing but start-up's reset and the signature
// read. A step that fails ends the run there: no chip is programmed after
// a failed backup, a blank check that found bytes, or a file that was
// refused.
#include "oneshot.h"
#include "../device/device.h"
#include "../device/parts.h"
#include "../front/args.h"
#include "../front/progress.h"
#include "../front/session.h"
#include "../front/status.h"
#include "../front/texts.h"
#include "../image/image.h"
#include "../platform/msg.h"
#include "../platform/platform.h"

enum { ANSWER_SIZE = 128 }; // --repeat's answers: only "q" counts

struct run {
    const struct args *a;
    struct session *s;
    BYTE *cimage;             // -c's image, CODE_MAX bytes
    BYTE *chip;               // -r's copy of the chip, CODE_MAX bytes
    const struct part *named; // the part every chip must be; 0: any the table knows
    BOOLEAN loaded;           // the files were read and checked
    BOOLEAN fatal;            // the run cannot go on with another chip
    int rfd;                  // -r's file, created and not yet written; -1: none
    const char *failed;       // the step that failed, for --repeat's line
};

static BOOLEAN loud(const struct run *r)
{
    return r->a->quiet ? FALSE : TRUE;
}

static WORD size_of(const struct run *r)
{
    return r->s->pg->part->size;
}

// One chip operation, the port's failures told after it.
static int drive(struct run *r, int op, const struct chip_args *a)
{
    return on_chip(r->s, op, a, TRUE);
}

static void checksum_line(const struct run *r, const BYTE *data, const char *fname)
{
    WORD size = size_of(r);
    if (loud(r))
        con_printf(_("Somma 0x%.4X, CRC-32 0x%.8X (%s)\n"), (unsigned)sum16(data, size),
                   (unsigned)crc32(data, size), fname);
}

// --- the files ---------------------------------------------------------------

// An image file, Intel HEX by its name or its first line (the gaps 0xFF),
// raw otherwise: a raw image longer than the part is taken only when every
// byte past it is 0xFF (a padded build); a shorter one is padded, and said
// so.
static BOOLEAN load_file(const struct run *r, const char *fname, BYTE *store)
{
    const struct part *p = r->s->pg->part;
    WORD size = p->size;
    struct load_report lr;
    if (load_image(fname, store, size, LOAD_WHOLE, &lr) != CB_OK) {
        switch (lr.stage) {
        case LOAD_OPEN:
            con_error(_("%s: impossibile aprire il file.\n"), fname);
            break;
        case LOAD_READ:
            con_error(_("%s: impossibile leggere il file.\n"), fname);
            break;
        case LOAD_HEX:
            con_error(_("%s: file Intel HEX rifiutato.\n"), fname);
            hex_fault_line(&lr.fault, size, con_error);
            break;
        default:
            con_error(_("%s: piu' lungo dei %u byte dell'%s, e i byte in piu' non sono tutti FF.\n"),
                      fname, (unsigned)size, p->name);
            break;
        }
        return FALSE;
    }
    if (!lr.hex && lr.length < size && !r->a->quiet)
        con_error(_("%s: %u byte dei %u dell'%s: il resto e' FF.\n"), fname, (unsigned)lr.length,
                  (unsigned)size, p->name);
    else if (!lr.hex && lr.length > size && !r->a->quiet)
        con_error(_("%s: %u byte; quelli oltre i %u dell'%s sono FF e non si usano.\n"), fname,
                  (unsigned)lr.length, (unsigned)size, p->name);
    return TRUE;
}

// Every input file read and checked, every output file created, before
// the chip is changed.
static BOOLEAN check_files(struct run *r)
{
    const struct args *a = r->a;
    if ((a->actions & ACT_WRITE) && !load_file(r, a->wfile, r->s->pgmdata))
        return FALSE;
    if ((a->actions & ACT_VERIFY) && !load_file(r, a->cfile, r->cimage))
        return FALSE;
    if (a->actions & ACT_READ) {
        r->rfd = file_create(a->rfile);
        if (r->rfd < 0) {
            con_error(_("%s: impossibile scrivere il file.\n"), a->rfile);
            return FALSE;
        }
    }
    return TRUE;
}

// --- the chip ----------------------------------------------------------------

// The signature, and whether the run may go on with this chip: an empty
// socket (FF FF FF) or another part than the one named is refused, unless
// -y. The part the chip is taken for becomes the session's.
static BOOLEAN check_chip(struct run *r)
{
    struct programmer *pg = r->s->pg;
    BYTE sig[3];
    struct chip_args ca = {};
    ca.sig = sig;
    drive(r, CHIP_SIGNATURE, &ca);
    const struct part *found;
    int id = identify(sig, r->named, &found);
    if (loud(r) || (r->a->actions & ACT_SIGNATURE))
        con_printf(_("Signature: %.2X %.2X %.2X (%s)\n"), sig[0], sig[1], sig[2],
                   found ? found->name : _("nessun chip conosciuto"));
    const char *why = 0;
    if (id == CB_NO_CHIP)
        why = _("nessun chip (zoccolo vuoto o contatto difettoso)");
    else if (id == CB_UNKNOWN_CHIP)
        why = _("signature di nessun chip conosciuto");
    else if (id == CB_OTHER_PART)
        why = _("il chip non e' quello richiesto");
    if (why && !r->a->no_check) {
        if (id == CB_OTHER_PART)
            con_error(_("Il chip e' un %s, non un %s: -y per procedere comunque.\n"), found->name,
                      r->named->name);
        else
            con_error(_("Signature %.2X %.2X %.2X: %s; -y per procedere comunque.\n"), sig[0], sig[1],
                      sig[2], why);
        return FALSE;
    }
    if (why && !r->a->quiet)
        con_error(_("Attenzione: signature %.2X %.2X %.2X: %s; procedo (-y).\n"), sig[0], sig[1],
                  sig[2], why);
    pg->part = r->named ? r->named : found ? found : pg->part;
    return TRUE;
}

struct differences {
    WORD count;
    WORD first;
    BYTE chip, image;
};

static void difference(void *ctx, WORD addr, BYTE chip, BYTE image)
{
    struct differences *d = (struct differences *)ctx;
    if (d->count++ == 0) {
        d->first = addr;
        d->chip = chip;
        d->image = image;
    }
}

static BOOLEAN verify_step(struct run *r, const BYTE *image, const char *fname)
{
    struct differences d = { 0, 0, 0, 0 };
    struct verify_sink vs = { difference, 0, &d };
    struct chip_args ca = {};
    ca.image = image;
    ca.vs = &vs;
    if (drive(r, CHIP_VERIFY, &ca) != CB_OK) {
        con_error(msgn("Verifica con %s fallita: %u byte diverso, il primo a 0x%.4X (chip %.2X, "
                       "file %.2X).\n",
                       "Verifica con %s fallita: %u byte diversi, il primo a 0x%.4X (chip %.2X, "
                       "file %.2X).\n",
                       d.count),
                  fname, (unsigned)d.count, (unsigned)d.first, d.chip, d.image);
        r->failed = N_("verifica");
        return FALSE;
    }
    if (loud(r))
        con_printf(_("Verifica OK: il chip e' uguale a %s.\n"), fname);
    return TRUE;
}

static void erase_step(struct run *r)
{
    struct chip_args ca = {};
    drive(r, CHIP_ERASE, &ca);
    if (loud(r))
        con_line(_("Chip cancellato."));
}

// -w's progress line on a terminal, under a line of its own ("Programmazione
// di %s...\n", looked up before the chip is driven).
struct write_view {
    struct progress bar;
    const char *fname;
    const char *text;
};

static int write_progress(void *ctx, int, WORD done, WORD total)
{
    struct write_view *v = (struct write_view *)ctx;
    if (done == 0) {
        con_printf(v->text, v->fname);
        progress_start(&v->bar, total);
    } else if (done < total) {
        progress_step(&v->bar, done);
    } else {
        progress_end(&v->bar);
    }
    return 0; // a stop signal ends the run between steps, never inside one
}

static BOOLEAN write_step(struct run *r)
{
    struct programmer *pg = r->s->pg;
    const char *fname = r->a->wfile;
    if (!r->a->no_erase)
        erase_step(r);
    if (sys_stop())
        return TRUE; // stopped, not failed: the caller tells it
    struct write_view view;
    view.fname = fname;
    view.text = _("Programmazione di %s...\n");
    progress_ready(&view.bar, &pg->port.tcount);
    if (loud(r)) {
        pg->progress.step = write_progress;
        pg->progress.ctx = &view;
    }
    struct chip_args ca = {};
    ca.image = r->s->pgmdata;
    drive(r, CHIP_PROGRAM, &ca);
    pg->progress.step = 0;
    if (loud(r))
        con_printf(_("Programmati %u byte da %s.\n"), (unsigned)size_of(r), fname);
    show_long_pulses(pg->long_pulses, con_error);
    if (sys_stop())
        return TRUE;
    if (!r->a->no_verify && !verify_step(r, r->s->pgmdata, fname))
        return FALSE;
    checksum_line(r, r->s->pgmdata, fname);
    return TRUE;
}

static int read_step(struct run *r)
{
    const struct args *a = r->a;
    struct chip_args ca = {};
    ca.out = r->chip;
    drive(r, CHIP_READ, &ca);
    int fd = r->rfd;
    r->rfd = -1;
    if (!save_to(fd, a->rfile, r->chip, size_of(r))) {
        con_error(_("%s: impossibile scrivere il file.\n"), a->rfile);
        r->failed = N_("lettura");
        return EXIT_FILE;
    }
    if (loud(r))
        con_printf(_("Chip letto in %s.\n"), a->rfile);
    checksum_line(r, r->chip, a->rfile);
    return 0;
}

static int blank_step(struct run *r)
{
    struct chip_args ca = {};
    if (drive(r, CHIP_BLANK, &ca) != CB_OK) {
        con_error(_("Il chip NON e' pulito.\n"));
        r->failed = N_("blank check");
        return EXIT_DIFFER;
    }
    if (loud(r))
        con_line(_("Il chip e' pulito."));
    return 0;
}

static void lock_step(struct run *r, int lbit)
{
    struct chip_args ca = {};
    ca.lbit = lbit;
    drive(r, CHIP_LOCK, &ca);
    if (loud(r))
        con_printf(_("Lock bit %d scritto.\n"), lbit);
}

// The steps on the chip in the socket: 0 when all were done and passed,
// else the exit status of the first that was not. A stop signal (SIGTERM,
// SIGHUP) ends them after the step in progress; the caller tells it.
static int one_chip(struct run *r)
{
    const struct args *a = r->a;
    r->failed = N_("signature");
    if (!check_chip(r))
        return EXIT_CHIP;
    if (!r->loaded) {
        r->failed = N_("file");
        r->fatal = TRUE; // the same files for every chip
        if (!check_files(r))
            return EXIT_FILE;
        r->fatal = FALSE;
        r->loaded = TRUE;
        r->named = r->s->pg->part; // a production run is of one part
    }
    int st;
    if (sys_stop())
        return 0;
    if ((a->actions & ACT_READ) && (st = read_step(r)) != 0)
        return st;
    if (sys_stop())
        return 0;
    if (a->actions & ACT_ERASE)
        erase_step(r);
    if (sys_stop())
        return 0;
    if ((a->actions & ACT_BLANK) && (st = blank_step(r)) != 0)
        return st;
    if (sys_stop())
        return 0;
    if ((a->actions & ACT_WRITE) && !write_step(r))
        return EXIT_DIFFER;
    if (sys_stop())
        return 0;
    if (a->actions & ACT_VERIFY) {
        if (!verify_step(r, r->cimage, a->cfile))
            return EXIT_DIFFER;
        checksum_line(r, r->cimage, a->cfile);
    }
    for (int lbit = 1; lbit <= 2; lbit++)
        if ((a->lbits & lbit) && !sys_stop())
            lock_step(r, lbit);
    r->failed = 0;
    return 0;
}

// --repeat: the steps on one chip after another, each after the power
// instructions and Enter, until "q" or the end of input; a line for each
// chip and a summary. The adapter is idle at every wait.
static int production(struct run *r)
{
    char answer[ANSWER_SIZE];
    int n = 0, passed = 0, first_failure = 0, stop = 0;
    for (;;) {
        if (n == 0)
            con_printf(_("\nChip 1: spegni l'alimentazione, inserisci il CHIP, accendi "
                       "l'alimentazione.\n"));
        else
            con_printf(_("\nChip %d: spegni l'alimentazione, togli il CHIP e inserisci il "
                       "prossimo, accendi l'alimentazione.\n"),
                       n + 1);
        con_puts(_("Premi Enter per continuare (q ed Enter per finire): "));
        int st = con_getline(answer, ANSWER_SIZE);
        if (st) {
            if (st != 1)
                stop = st; // a stop signal; the end of input only ends the loop
            break;
        }
        if ((answer[0] | 0x20) == 'q' && answer[1] == 0)
            break;
        n++;
        st = one_chip(r);
        if (st == 0) {
            passed++;
            con_printf(_("Chip %d: OK\n"), n);
        } else {
            if (!first_failure)
                first_failure = st;
            con_printf(_("Chip %d: fallito (%s)\n"), n, _(r->failed));
        }
        idle(r->s->pg);
        stop = sys_stop();
        if (stop || r->fatal)
            break;
    }
    con_printf(_("\nChip: %d, riusciti: %d, falliti: %d\n"), n, passed, n - passed);
    con_line(_("Spegni l'alimentazione e togli il CHIP."));
    if (stop)
        return stop;
    return first_failure;
}

void oneshot(const struct args *a, struct session *s)
{
    BYTE cimage[CODE_MAX];
    BYTE chip[CODE_MAX];
    struct run r = { a, s, cimage, chip, 0, FALSE, FALSE, -1, 0 };
    if (a->part)
        r.named = s->pg->part;
    session_start(s); // ends with start-up's reset
    int st;
    if (a->repeat) {
        st = production(&r);
    } else {
        st = one_chip(&r);
        int stop = sys_stop(); // a stop signal ends the run after its step
        if (stop)
            st = stop;
    }
    if (r.rfd >= 0)
        file_abort(r.rfd); // never written: the file stays as it was
    session_stop(s);
    session_exit(s, st);
}
