// SPDX-License-Identifier: GPL-2.0-or-later
// --serial ADDR:START[:STEP[:BYTES[:ORDER]]]: a serial number in each
// chip's image, read back by the verify like every other byte; the next
// one only for a chip that passed. --serial-file FILE keeps the next serial
// across runs, as a decimal number on a line of its own, replaced whole
// (never half written) before the next chip is asked for.
#include "run.h"
#include "../device/parts.h"
#include "../front/status.h"
#include "../image/image.h"
#include "../platform/msg.h"
#include "../platform/platform.h"

#include <string.h>

enum { SERIAL_TEXT = 16 }; // the file's text: ten digits and a line end

// Whether v fits in the serial's bytes.
static BOOLEAN fits(const struct serial_plan *sp, BIGINT v)
{
    return sp->bytes == 4 || v >> (8 * sp->bytes) == 0 ? TRUE : FALSE;
}

// The number the serial file holds, into *v: 1 when it does, 0 when there
// is no such file, -1 when it cannot be read or holds no number.
static int read_file(const char *name, BIGINT *v)
{
    int h = file_open(name);
    if (h < 0)
        return 0;
    BYTE text[SERIAL_TEXT + 1];
    WORD got = 0;
    int err = file_read(h, text, SERIAL_TEXT + 1, &got);
    file_close(h);
    if (err || got == 0 || got > SERIAL_TEXT)
        return -1;
    BIGINT n = 0;
    WORD i = 0;
    for (; i < got && text[i] >= '0' && text[i] <= '9'; i++) {
        BIGINT d = (BIGINT)(text[i] - '0');
        if (n > (0xFFFFFFFFUL - d) / 10)
            return -1;
        n = n * 10 + d;
    }
    if (i == 0 || (i < got && text[i] != '\n') || (i + 1 < got))
        return -1;
    *v = n;
    return 1;
}

static BOOLEAN write_file(const char *name, BIGINT v)
{
    char text[SERIAL_TEXT];
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    int len = 0;
    while (n)
        text[len++] = digits[--n];
    text[len++] = '\n';
    int h = file_create(name);
    if (h < 0)
        return FALSE;
    if (file_write(h, (const BYTE *)text, (WORD)len) != (WORD)len) {
        file_abort(h);
        return FALSE;
    }
    return file_commit(h) == 0 ? TRUE : FALSE;
}

BOOLEAN serial_start(struct run *r, int *st)
{
    const struct serial_plan *sp = &r->a->plan;
    const struct part *p = r->s->pg->part;
    *st = EXIT_USAGE;
    if (sp->addr + (BIGINT)sp->bytes > p->size) {
        con_error(_("--serial: %d byte a 0x%.4lX non stanno nei %u byte dell'%s.\n"), sp->bytes,
                  (unsigned long)sp->addr, (unsigned)p->size, p->name);
        return FALSE;
    }
    for (int i = 0; i < sp->bytes && !r->a->serial_over; i++) {
        if (r->s->pgmdata[sp->addr + (BIGINT)i] != 0xFF) {
            con_error(_("--serial: l'immagine usa gia' i byte 0x%.4lX-0x%.4lX (non sono tutti FF); "
                      "--serial-over per scriverci sopra.\n"),
                      (unsigned long)sp->addr, (unsigned long)(sp->addr + (BIGINT)sp->bytes - 1));
            return FALSE;
        }
    }
    r->next_serial = sp->start;
    const char *name = r->a->serial_file;
    if (name) {
        *st = EXIT_FILE;
        int got = read_file(name, &r->next_serial);
        if (got < 0) {
            con_error(_("%s: non contiene un numero di serie.\n"), name);
            return FALSE;
        }
        // It must take the next serial: made and given up, nothing changed.
        int h = file_create(name);
        if (h < 0) {
            con_error(_("%s: impossibile scrivere il file.\n"), name);
            return FALSE;
        }
        file_abort(h);
    }
    if (!fits(sp, r->next_serial)) {
        con_error(_("Il numero di serie %lu non sta in %d byte.\n"), (unsigned long)r->next_serial,
                  sp->bytes);
        *st = EXIT_USAGE;
        return FALSE;
    }
    r->serial = r->next_serial;
    return TRUE;
}

void serial_apply(struct run *r)
{
    const struct serial_plan *sp = &r->a->plan;
    BYTE *image = r->s->pgmdata;
    for (int i = 0; i < sp->bytes; i++) {
        int shift = 8 * (sp->little ? i : sp->bytes - 1 - i);
        image[sp->addr + (BIGINT)i] = (BYTE)(r->serial >> shift);
    }
}

int serial_used(struct run *r)
{
    const struct serial_plan *sp = &r->a->plan;
    if (r->serial != r->next_serial)
        return 0; // a chip that had passed before: its serial is used already
    BIGINT next = r->serial + sp->step;
    if (next < r->serial || !fits(sp, next)) {
        con_error(_("Il prossimo numero di serie non sta in %d byte.\n"), sp->bytes);
        return EXIT_USAGE;
    }
    if (r->a->serial_file && !write_file(r->a->serial_file, next)) {
        con_error(_("%s: impossibile scrivere il file.\n"), r->a->serial_file);
        return EXIT_FILE;
    }
    r->next_serial = next;
    return 0;
}
