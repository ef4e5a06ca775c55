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
#include "args.h"
#include "menu.h"
#include "progress.h"
#include "../adapter/adapter.h"
#include "../device/device.h"
#include "../device/parts.h"
#include "../image/image.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

enum {
    RAW_MAX = 1048576 // bytes of a raw image read at most (all FF past the part)
};

struct run {
    const struct args *a;
    struct session *s;
    const struct oneshot_buffers *b;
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

static void checksum_line(const struct run *r, const BYTE *data, const char *fname)
{
    WORD size = r->s->part->size;
    if (loud(r))
        con_printf("Somma 0x%.4X, CRC-32 0x%.8X (%s)\n", (unsigned)sum16(data, size),
                   (unsigned)crc32(data, size), fname);
}

// --- the files ---------------------------------------------------------------

// A raw image: its first size bytes into store, the rest of memory 0xFF. A
// longer file is taken only when every byte past the part is 0xFF (a
// padded build); a shorter one is padded, and said so.
static BOOLEAN load_raw(const struct run *r, int fptr, const char *fname, BYTE *store,
                        const BYTE *block, WORD got)
{
    const struct part *p = r->s->part;
    WORD size = p->size;
    clear_mem(store, size);
    for (WORD i = 0; i < got; i++)
        store[i] = block[i];
    BIGINT length = got;
    BOOLEAN extra_ff = TRUE;
    if (got == size) {
        BYTE tail[256];
        WORD n = 0;
        do {
            if (file_read(fptr, tail, sizeof tail, &n) != 0) {
                con_error("%s: impossibile leggere il file.\n", fname);
                return FALSE;
            }
            for (WORD i = 0; i < n; i++)
                if (tail[i] != 0xFF)
                    extra_ff = FALSE;
            length += n;
        } while (n == sizeof tail && extra_ff && length <= RAW_MAX);
    }
    if (!extra_ff || length > RAW_MAX) {
        con_error("%s: piu' lungo dei %u byte dell'%s, e i byte in piu' non sono tutti FF.\n",
                  fname, (unsigned)size, p->name);
        return FALSE;
    }
    if (length < size && !r->a->quiet)
        con_error("%s: %u byte dei %u dell'%s: il resto e' FF.\n", fname, (unsigned)length,
                  (unsigned)size, p->name);
    else if (length > size && !r->a->quiet)
        con_error("%s: %u byte; quelli oltre i %u dell'%s sono FF e non si usano.\n", fname,
                  (unsigned)length, (unsigned)size, p->name);
    return TRUE;
}

// An image file, Intel HEX by its name or its first line (the gaps 0xFF),
// raw otherwise.
static BOOLEAN load_image(const struct run *r, const char *fname, BYTE *store)
{
    WORD size = r->s->part->size;
    BYTE block[CODE_MAX];
    int fptr = file_open(fname);
    if (fptr < 0) {
        con_error("%s: impossibile aprire il file.\n", fname);
        return FALSE;
    }
    WORD got = 0;
    BOOLEAN ok;
    if (file_read(fptr, block, size, &got) != 0) {
        con_error("%s: impossibile leggere il file.\n", fname);
        ok = FALSE;
    } else if (hex_name(fname) || hex_first_line(block, got, got < size)) {
        struct hex_fault fault;
        clear_mem(store, size);
        ok = load_hex(fptr, block, got, store, size, &fault);
        if (!ok) {
            con_error("%s: file Intel HEX rifiutato.\n", fname);
            hex_fault_line(&fault, size, con_error);
        }
    } else {
        ok = load_raw(r, fptr, fname, store, block, got);
    }
    file_close(fptr);
    return ok;
}

// Every input file read and checked, every output file created, before
// the chip is changed.
static BOOLEAN check_files(struct run *r)
{
    const struct args *a = r->a;
    if ((a->actions & ACT_WRITE) && !load_image(r, a->wfile, r->s->pgmdata))
        return FALSE;
    if ((a->actions & ACT_VERIFY) && !load_image(r, a->cfile, r->b->cimage))
        return FALSE;
    if (a->actions & ACT_READ) {
        r->rfd = file_create(a->rfile);
        if (r->rfd < 0) {
            con_error("%s: impossibile scrivere il file.\n", a->rfile);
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
    struct session *s = r->s;
    BYTE sig[3];
    con_nowait(1);
    signature(s->control, sig, s->data);
    con_nowait(0);
    port_report();
    const struct part *found = part_by_signature(sig);
    if (loud(r) || (r->a->actions & ACT_SIGNATURE))
        con_printf("Signature: %.2X %.2X %.2X (%s)\n", sig[0], sig[1], sig[2],
                   found ? found->name : "nessun chip conosciuto");
    const char *why = 0;
    if (sig[0] == 0xFF && sig[1] == 0xFF && sig[2] == 0xFF)
        why = "nessun chip (zoccolo vuoto o contatto difettoso)";
    else if (!found)
        why = "signature di nessun chip conosciuto";
    else if (r->named && found != r->named)
        why = "il chip non e' quello richiesto";
    if (why && !r->a->no_check) {
        if (r->named && found && found != r->named)
            con_error("Il chip e' un %s, non un %s: -y per procedere comunque.\n", found->name,
                      r->named->name);
        else
            con_error("Signature %.2X %.2X %.2X: %s; -y per procedere comunque.\n", sig[0], sig[1],
                      sig[2], why);
        return FALSE;
    }
    if (why && !r->a->quiet)
        con_error("Attenzione: signature %.2X %.2X %.2X: %s; procedo (-y).\n", sig[0], sig[1],
                  sig[2], why);
    s->part = r->named ? r->named : found ? found : s->part;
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
    struct session *s = r->s;
    struct differences d = { 0, 0, 0, 0 };
    struct verify_sink vs = { difference, 0, &d };
    con_nowait(1);
    BOOLEAN ok = verify(s->control, image, s->part->size, &vs, s->data);
    con_nowait(0);
    port_report();
    if (!ok) {
        con_error("Verifica con %s fallita: %u byte diversi, il primo a 0x%.4X (chip %.2X, file "
                  "%.2X).\n",
                  fname, (unsigned)d.count, (unsigned)d.first, d.chip, d.image);
        r->failed = "verifica";
        return FALSE;
    }
    if (loud(r))
        con_printf("Verifica OK: il chip e' uguale a %s.\n", fname);
    return TRUE;
}

static void erase_step(const struct run *r)
{
    con_nowait(1);
    erase(r->s->control, r->s->data);
    con_nowait(0);
    port_report();
    if (loud(r))
        con_line("Chip cancellato.");
}

static BOOLEAN write_step(struct run *r)
{
    struct session *s = r->s;
    const char *fname = r->a->wfile;
    if (!r->a->no_erase)
        erase_step(r);
    struct progress bar;
    struct progress_sink ps;
    show_progress(&ps, &bar, s->part->size);
    con_nowait(1);
    int long_pulses = program(s->control, s->pgmdata, s->part->size, loud(r) ? &ps : 0, s->data);
    con_nowait(0);
    port_report();
    if (loud(r))
        con_printf("Programmati %u byte da %s.\n", (unsigned)s->part->size, fname);
    show_long_pulses(long_pulses, con_error);
    if (!r->a->no_verify && !verify_step(r, s->pgmdata, fname))
        return FALSE;
    checksum_line(r, s->pgmdata, fname);
    return TRUE;
}

// The steps on the chip in the socket: 0 when all were done and passed,
// else the exit status of the first that was not. A stop signal (SIGTERM,
// SIGHUP) ends them after the step in progress; the caller tells it.
static int one_chip(struct run *r)
{
    const struct args *a = r->a;
    struct session *s = r->s;
    r->failed = "signature";
    if (!check_chip(r))
        return EXIT_CHIP;
    if (!r->loaded) {
        r->failed = "file";
        r->fatal = TRUE; // the same files for every chip
        if (!check_files(r))
            return EXIT_FILE;
        r->fatal = FALSE;
        r->loaded = TRUE;
        r->named = s->part; // a production run is of one part
    }
    if (sys_stop())
        return 0;
    if (a->actions & ACT_READ) {
        con_nowait(1);
        xread(s->control, r->b->chip, s->part->size, s->data);
        con_nowait(0);
        port_report();
        int fd = r->rfd;
        r->rfd = -1;
        if (!save_to(fd, a->rfile, r->b->chip, s->part->size)) {
            con_error("%s: impossibile scrivere il file.\n", a->rfile);
            r->failed = "lettura";
            return EXIT_FILE;
        }
        if (loud(r))
            con_printf("Chip letto in %s.\n", a->rfile);
        checksum_line(r, r->b->chip, a->rfile);
    }
    if (sys_stop())
        return 0;
    if (a->actions & ACT_ERASE)
        erase_step(r);
    if (sys_stop())
        return 0;
    if (a->actions & ACT_BLANK) {
        con_nowait(1);
        BOOLEAN ok = blank(s->control, s->part->size, s->data);
        con_nowait(0);
        port_report();
        if (!ok) {
            con_error("Il chip NON e' pulito.\n");
            r->failed = "blank check";
            return EXIT_DIFFER;
        }
        if (loud(r))
            con_line("Il chip e' pulito.");
    }
    if (sys_stop())
        return 0;
    if ((a->actions & ACT_WRITE) && !write_step(r))
        return EXIT_DIFFER;
    if (sys_stop())
        return 0;
    if (a->actions & ACT_VERIFY) {
        if (!verify_step(r, r->b->cimage, a->cfile))
            return EXIT_DIFFER;
        checksum_line(r, r->b->cimage, a->cfile);
    }
    for (int lbit = 1; lbit <= 2; lbit++) {
        if (!(a->lbits & lbit) || sys_stop())
            continue;
        con_nowait(1);
        lock(s->control, lbit, s->data);
        con_nowait(0);
        port_report();
        if (loud(r))
            con_printf("Lock bit %d scritto.\n", lbit);
    }
    r->failed = 0;
    return 0;
}

// --repeat: the steps on one chip after another, each after the power
// instructions and Enter, until "q" or the end of input; a line for each
// chip and a summary. The adapter is idle at every wait.
static int production(struct run *r)
{
    struct session *s = r->s;
    int n = 0, passed = 0, first_failure = 0, stop = 0;
    for (;;) {
        if (n == 0)
            con_printf("\nChip 1: spegni l'alimentazione, inserisci il CHIP, accendi "
                       "l'alimentazione.\n");
        else
            con_printf("\nChip %d: spegni l'alimentazione, togli il CHIP e inserisci il "
                       "prossimo, accendi l'alimentazione.\n",
                       n + 1);
        con_puts("Premi Enter per continuare (q ed Enter per finire): ");
        int st = con_getline(s->answer, ANSWER_SIZE);
        if (st) {
            if (st != 1)
                stop = st; // a stop signal; the end of input only ends the loop
            break;
        }
        if ((s->answer[0] | 0x20) == 'q' && s->answer[1] == 0)
            break;
        n++;
        st = one_chip(r);
        if (st == 0) {
            passed++;
            con_printf("Chip %d: OK\n", n);
        } else {
            if (!first_failure)
                first_failure = st;
            con_printf("Chip %d: fallito (%s)\n", n, r->failed);
        }
        reset(s->control, s->data);
        stop = sys_stop();
        if (stop || r->fatal)
            break;
    }
    con_printf("\nChip: %d, riusciti: %d, falliti: %d\n", n, passed, n - passed);
    con_line("Spegni l'alimentazione e togli il CHIP.");
    if (stop)
        return stop;
    return first_failure;
}

void oneshot(const struct args *a, struct session *s, const struct oneshot_buffers *b)
{
    struct run r = { a, s, b, 0, FALSE, FALSE, -1, 0 };
    if (a->part)
        r.named = s->part;
    tinit();
    disable_traps();
    reset(s->control, s->data);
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
    tend();
    enable_traps();
    sys_exit(st);
}
