// SPDX-License-Identifier: GPL-2.0-or-later
// The one-shot run of the command line: signature check, then -r, -e, -b,
// -w (erase, program, verify), -c, -l, whatever their order on the line;
// each step a line on standard output, errors and notices on standard
// error, and an exit status that says how it went. Nothing is asked and
// nothing waited for, except with --repeat, which runs the same steps on
// one chip after another (production.cpp).
//
// Checks come before the chip is changed: the signature is read first (an
// empty socket, or a chip of another part, refuses the run), then every
// input file is read and checked and every output file opened for writing
// (it changes only once its whole contents are written), so that a
// refused run has driven nothing but start-up's reset and the signature
// read. A step that fails ends the run there: no chip is programmed after
// a failed backup, a blank check that found bytes, or a file that was
// refused.
#include "oneshot.h"
#include "run.h"
#include "../device/parts.h"
#include "../front/progress.h"
#include "../front/status.h"
#include "../image/image.h"
#include "../platform/msg.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

#include <string.h>

BOOLEAN loud(const struct run *r)
{
    return r->a->quiet ? FALSE : TRUE;
}

static WORD size_of(const struct run *r)
{
    return r->s->pg->part->size;
}

// "-": standard input or output.
static BOOLEAN standard(const char *fname)
{
    return strcmp(fname, "-") == 0 ? TRUE : FALSE;
}

static void note(struct run *r, const char *action, int result, WORD count, WORD skipped,
                 WORD first)
{
    if (r->nnotes == MAX_NOTES)
        return;
    struct note *n = &r->notes[r->nnotes++];
    n->action = action;
    n->result = result;
    n->count = count;
    n->skipped = skipped;
    n->first = first;
}

// One chip operation, the port's failures told after it.
static int drive(struct run *r, int op, const struct chip_args *a)
{
    return on_chip(r->s, op, a, TRUE);
}

static void checksum_line(struct run *r, const BYTE *data, const char *fname)
{
    WORD size = size_of(r);
    r->summed = data;
    if (loud(r))
        r->say(_("Somma 0x%.4X, CRC-32 0x%.8X (%s)\n"), (unsigned)sum16(data, size),
               (unsigned)crc32(data, size), fname);
}

// --- the files ---------------------------------------------------------------

// An image file ("-": standard input), Intel HEX or S-records by its name
// or its first line (the gaps 0xFF), raw otherwise: a raw image longer
// than the part is taken only when every byte past it is 0xFF (a padded
// build); a shorter one is padded, and said so; an empty one is refused.
static BOOLEAN load_file(const struct run *r, const char *fname, BYTE *store)
{
    const struct part *p = r->s->pg->part;
    WORD size = p->size;
    struct load_report lr;
    int result;
    if (standard(fname)) {
        int fptr = file_stdin();
        result = fptr < 0 ? CB_FILE : load_from(fptr, fname, store, size, LOAD_WHOLE, &lr);
        if (fptr < 0)
            lr.stage = LOAD_OPEN;
    } else {
        result = load_image(fname, store, size, LOAD_WHOLE, &lr);
    }
    if (result != CB_OK) {
        switch (lr.stage) {
        case LOAD_OPEN:
            con_error(_("%s: impossibile aprire il file.\n"), fname);
            break;
        case LOAD_READ:
            con_error(_("%s: impossibile leggere il file.\n"), fname);
            break;
        case LOAD_TEXT:
            if (lr.format == IMAGE_SREC)
                con_error(_("%s: file S-record rifiutato.\n"), fname);
            else
                con_error(_("%s: file Intel HEX rifiutato.\n"), fname);
            hex_fault_line(&lr.fault, size, con_error);
            break;
        case LOAD_TOO_BIG:
            con_error(_("%s: piu' di %lu byte, troppo lungo per un'immagine.\n"), fname,
                      (unsigned long)RAW_MAX);
            break;
        default:
            con_error(_("%s: piu' lungo dei %u byte dell'%s, e i byte in piu' non sono tutti FF.\n"),
                      fname, (unsigned)size, p->name);
            break;
        }
        return FALSE;
    }
    if (lr.format == IMAGE_RAW && lr.length == 0) {
        con_error(_("%s: il file e' vuoto.\n"), fname);
        return FALSE;
    }
    if (lr.format == IMAGE_RAW && lr.length < size && !r->a->quiet)
        con_error(_("%s: %u byte dei %u dell'%s: il resto e' FF.\n"), fname, (unsigned)lr.length,
                  (unsigned)size, p->name);
    else if (lr.format == IMAGE_RAW && lr.length > size && !r->a->quiet)
        con_error(_("%s: %u byte; quelli oltre i %u dell'%s sono FF e non si usano.\n"), fname,
                  (unsigned)lr.length, (unsigned)size, p->name);
    return TRUE;
}

// Every input file read and checked, every output file opened for writing
// (and left as it is until it is written whole), the log and the serial file
// found writable, before
// the chip is changed: EXIT_FILE (or the serial's status) when one is not.
static int check_files(struct run *r)
{
    const struct args *a = r->a;
    if ((a->actions & ACT_WRITE) && !load_file(r, a->wfile, r->s->pgmdata))
        return EXIT_FILE;
    if ((a->actions & ACT_VERIFY) && !load_file(r, a->cfile, r->cimage))
        return EXIT_FILE;
    int st = 0;
    if (a->serial && !serial_start(r, &st))
        return st;
    if (a->log && !record_open(r)) {
        con_error(_("%s: impossibile scrivere il file.\n"), a->log);
        return EXIT_FILE;
    }
    if (a->actions & ACT_READ) {
        r->rfd = standard(a->rfile) ? file_stdout() : file_create(a->rfile);
        if (r->rfd < 0) {
            con_error(_("%s: impossibile scrivere il file.\n"), a->rfile);
            return EXIT_FILE;
        }
    }
    return 0;
}

// --- the chip ----------------------------------------------------------------

// The signature, and whether the run may go on with this chip: an empty
// socket (FF FF FF) or another part than the one named is refused, unless
// -y. The part the chip is taken for becomes the session's.
static BOOLEAN check_chip(struct run *r)
{
    struct programmer *pg = r->s->pg;
    BYTE *sig = r->sig;
    struct chip_args ca = {};
    ca.sig = sig;
    drive(r, CHIP_SIGNATURE, &ca);
    r->sig_read = TRUE;
    const struct part *found;
    int id = identify(sig, r->named, &found);
    note(r, "signature", id, 0, 0, 0);
    if (loud(r) || (r->a->actions & ACT_SIGNATURE))
        r->say(_("Signature: %.2X %.2X %.2X (%s)\n"), sig[0], sig[1], sig[2],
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
            con_error(_("Il Chip e' un %s, non un %s: usa -y per procedere comunque.\n"),
                      found->name, r->named->name);
        else
            con_error(_("Signature %.2X %.2X %.2X: %s; usa -y per procedere comunque.\n"), sig[0],
                      sig[1], sig[2], why);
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
    int result = drive(r, CHIP_VERIFY, &ca);
    note(r, "verify", result, d.count, 0, d.first);
    if (result != CB_OK) {
        con_error(msgn("Verifica con %s fallita: %u byte diverso, il primo a 0x%.4X (chip %.2X, "
                       "file %.2X).\n",
                       "Verifica con %s fallita: %u byte diversi, il primo a 0x%.4X (chip %.2X, "
                       "file %.2X).\n",
                       d.count),
                  fname, (unsigned)d.count,
                  (unsigned)d.first, d.chip, d.image);
        r->failed = N_("verifica");
        return FALSE;
    }
    if (loud(r))
        r->say(_("Verifica OK: il chip e' uguale a %s.\n"), fname);
    return TRUE;
}

static void erase_step(struct run *r)
{
    struct chip_args ca = {};
    note(r, "erase", drive(r, CHIP_ERASE, &ca), 0, 0, 0);
    if (loud(r))
        r->say(_("Chip cancellato.\n"));
}

// -w's progress line on a terminal, under a line of its own, looked up
// before programming starts.
struct write_view {
    struct progress bar;
    const char *fname;
    const char *text; // "Programmazione di %s...\n"
    say_fn say;
};

static int write_progress(void *ctx, int, WORD done, WORD total)
{
    struct write_view *v = (struct write_view *)ctx;
    if (done == 0) {
        v->say(v->text, v->fname);
        progress_start(&v->bar, total);
    } else if (done < total) {
        progress_step(&v->bar, done);
    } else {
        progress_end(&v->bar);
    }
    return 0; // a stop signal ends the run between steps, never inside one
}

// Pulses that ran long: what the verify then found says whether the chip
// is right; -q leaves it out when it is.
static void long_pulses(const struct run *r, int n, int verified)
{
    if (n <= 0)
        return;
    unsigned long k = (unsigned long)n;
    if (verified == CB_OK && loud(r))
        con_error(msgn("Attenzione: %d impulso di programmazione oltre 110 us, ma la verifica e' "
                       "riuscita.\n",
                       "Attenzione: %d impulsi di programmazione oltre 110 us, ma la verifica e' "
                       "riuscita.\n",
                       k),
                  n);
    else if (verified == CB_DIFFER)
        con_error(msgn("Attenzione: %d impulso di programmazione oltre 110 us; la verifica e' "
                       "fallita.\n",
                       "Attenzione: %d impulsi di programmazione oltre 110 us; la verifica e' "
                       "fallita.\n",
                       k),
                  n);
    else if (verified != CB_OK)
        con_error(msgn("Attenzione: %d impulso di programmazione oltre 110 us: verifica il chip "
                       "(-c).\n",
                       "Attenzione: %d impulsi di programmazione oltre 110 us: verifica il chip "
                       "(-c).\n",
                       k),
                  n);
}

// CB_OK, CB_DIFFER (the verify failed), or CB_STOPPED (a stop signal came
// before the verify).
static int write_step(struct run *r)
{
    struct programmer *pg = r->s->pg;
    const char *fname = r->a->wfile;
    if (!r->a->no_erase)
        erase_step(r);
    if (sys_stop())
        return CB_STOPPED;
    struct write_view view;
    view.fname = fname;
    view.text = _("Programmazione di %s...\n");
    view.say = r->say;
    progress_ready(&view.bar, &pg->port.tcount);
    // The progress line rewrites the terminal's line: not where standard
    // output carries the chip's bytes.
    if (loud(r) && r->say == con_printf) {
        pg->progress.step = write_progress;
        pg->progress.ctx = &view;
    }
    struct chip_args ca = {};
    ca.image = r->s->pgmdata;
    // Programming only clears bits: a byte that is to read 0xFF needs no
    // pulse, after the erase or over a chip of other data alike.
    ca.how = r->a->all_bytes ? PROGRAM_ALL : PROGRAM_SKIP_FF;
    int result = drive(r, CHIP_PROGRAM, &ca);
    pg->progress.step = 0;
    WORD skipped = 0;
    for (WORD i = 0; i < size_of(r) && ca.how == PROGRAM_SKIP_FF; i++)
        skipped += r->s->pgmdata[i] == 0xFF;
    note(r, "program", result, (WORD)(size_of(r) - skipped), skipped, 0);
    if (loud(r) && skipped)
        r->say(_("Programmati %u byte da %s (%u byte FF saltati).\n"),
               (unsigned)(size_of(r) - skipped), fname, (unsigned)skipped);
    else if (loud(r))
        r->say(_("Programmati %u byte da %s.\n"), (unsigned)size_of(r), fname);
    int verified = CB_BAD_ARG; // no verify
    if (!sys_stop() && !r->a->no_verify)
        verified = verify_step(r, r->s->pgmdata, fname) ? CB_OK : CB_DIFFER;
    long_pulses(r, pg->long_pulses, verified);
    if (sys_stop() && verified == CB_BAD_ARG)
        return CB_STOPPED;
    if (verified == CB_DIFFER)
        return CB_DIFFER;
    checksum_line(r, r->s->pgmdata, fname);
    return CB_OK;
}

// The copy of the chip lives only here: a file load, the deepest call on
// the way, never runs beside it (the stack of the DOS program is counted).
static int read_step(struct run *r)
{
    const struct args *a = r->a;
    BYTE chip[CODE_MAX];
    struct chip_args ca = {};
    ca.out = chip;
    note(r, "read", drive(r, CHIP_READ, &ca), 0, 0, 0);
    int fd = r->rfd;
    r->rfd = -1;
    if (!save_to(fd, a->rfile, chip, size_of(r))) {
        con_error(_("%s: impossibile scrivere il file.\n"), a->rfile);
        r->failed = N_("lettura");
        r->notes[r->nnotes - 1].result = CB_FILE;
        return EXIT_FILE;
    }
    if (loud(r))
        r->say(_("Chip letto in %s.\n"), a->rfile);
    checksum_line(r, chip, a->rfile);
    return 0;
}

static int blank_step(struct run *r)
{
    struct chip_args ca = {};
    int result = drive(r, CHIP_BLANK, &ca);
    note(r, "blank", result, 0, 0, 0);
    if (result != CB_OK) {
        con_error(_("Il chip NON e' pulito.\n"));
        r->failed = N_("blank check");
        return EXIT_DIFFER;
    }
    if (loud(r))
        r->say(_("Il chip e' pulito.\n"));
    return 0;
}

static void lock_step(struct run *r, int lbit)
{
    struct chip_args ca = {};
    ca.lbit = lbit;
    note(r, "lock", drive(r, CHIP_LOCK, &ca), (WORD)lbit, 0, 0);
    if (loud(r))
        r->say(_("Lock bit %d scritto.\n"), lbit);
}

int one_chip(struct run *r)
{
    const struct args *a = r->a;
    r->nnotes = 0;
    r->sig_read = FALSE;
    r->summed = 0;
    r->failed = N_("signature");
    if (!check_chip(r))
        return EXIT_CHIP;
    if (!r->loaded) {
        r->failed = N_("file");
        r->fatal = TRUE; // the same files for every chip
        int st = check_files(r);
        if (st)
            return st;
        r->fatal = FALSE;
        r->loaded = TRUE;
        r->named = r->s->pg->part; // a production run is of one part
    }
    if (a->serial)
        serial_apply(r);
    int st;
    if (sys_stop())
        return CHIP_STOPPED;
    if ((a->actions & ACT_READ) && (st = read_step(r)) != 0)
        return st;
    if (sys_stop())
        return CHIP_STOPPED;
    if (a->actions & ACT_ERASE)
        erase_step(r);
    if (sys_stop())
        return CHIP_STOPPED;
    if ((a->actions & ACT_BLANK) && (st = blank_step(r)) != 0)
        return st;
    if (sys_stop())
        return CHIP_STOPPED;
    if (a->actions & ACT_WRITE) {
        st = write_step(r);
        if (st == CB_STOPPED)
            return CHIP_STOPPED;
        if (st != CB_OK)
            return EXIT_DIFFER;
    }
    if (sys_stop())
        return CHIP_STOPPED;
    if (a->actions & ACT_VERIFY) {
        if (!verify_step(r, r->cimage, a->cfile))
            return EXIT_DIFFER;
        checksum_line(r, r->cimage, a->cfile);
    }
    for (int lbit = 1; lbit <= 2; lbit++) {
        if (!(a->lbits & lbit))
            continue;
        if (sys_stop())
            return CHIP_STOPPED;
        lock_step(r, lbit);
    }
    r->failed = 0;
    return 0;
}

// One chip, without --repeat: its record, if asked for, and its status.
static int single(struct run *r)
{
    struct port *p = &r->s->pg->port;
    if (r->a->log)
        tread(p);
    BIGINT start = p->tcount;
    int st = one_chip(r);
    if (st == 0 && r->a->serial) {
        int used = serial_used(r);
        if (used)
            st = used;
    }
    if (r->a->log && r->loaded) {
        tread(p);
        BIGINT ms = ticks_ms(p->tcount - start);
        if (!record_chip(r, 1, FALSE, st, ms)) {
            con_error(_("%s: impossibile scrivere il file.\n"), r->a->log);
            if (st == 0 || st == CHIP_STOPPED)
                st = EXIT_FILE;
        }
    }
    return st;
}

void oneshot(const struct args *a, struct session *s)
{
    BYTE cimage[CODE_MAX];
    struct run r;
    memset(&r, 0, sizeof r);
    r.a = a;
    r.s = s;
    r.cimage = cimage;
    r.rfd = -1;
    // With the chip's bytes on standard output, the run's lines go to the
    // error stream.
    r.say = (a->actions & ACT_READ) && standard(a->rfile) ? con_error : con_printf;
    if (a->part)
        r.named = s->pg->part;
    session_start(s); // ends with start-up's reset
    int st;
    if (a->repeat) {
        st = production(&r);
    } else {
        st = single(&r);
        int stop = sys_stop(); // a stop signal ends the run after its step
        if (stop)
            st = stop; // and only it makes a chip CHIP_STOPPED
    }
    if (r.rfd >= 0)
        file_abort(r.rfd); // never written: the file stays as it was
    session_stop(s);
    session_exit(s, st);
}
