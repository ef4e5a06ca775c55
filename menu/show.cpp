// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's view of the chip operations: V's paged list of
// differences, J's signature lines, P's line and progress line, and the
// warning after P. The operations report; these say it.
#include "menu.h"
#include "progress.h"
#include "../device/device.h"
#include "../device/parts.h"
#include "../image/image.h"
#include "../image/pages.h"
#include "../platform/platform.h"

enum {
    ENTRIES_PER_LINE = 6, // V's list: 6 entries of 12 characters
    LINES_PER_PAGE = 22
};

// The first difference clears the screen; each is "?ADDR=CHIP#IMAGE ".
static void mismatch(void *ctx, WORD addr, BYTE chip, BYTE image)
{
    struct mismatch_list *ml = (struct mismatch_list *)ctx;
    if (!ml->any)
        con_clear();
    ml->any = TRUE;
    con_printf("?%.4X=%.2X#%.2X ", addr, chip, image);
    pages_entry(&ml->pg);
}

static void list_end(void *ctx)
{
    (void)ctx;
    key_prompt();
}

void show_mismatches(struct verify_sink *vs, struct mismatch_list *ml)
{
    pages_start(&ml->pg, ENTRIES_PER_LINE, LINES_PER_PAGE);
    ml->any = FALSE;
    vs->mismatch = mismatch;
    vs->end = list_end;
    vs->ctx = ml;
}

void show_signature(const BYTE *sig)
{
    con_printf("signature byte 1:  %.2X\n", sig[0]);
    con_printf("signature byte 2:  %.2X\n", sig[1]);
    con_printf("signature byte 3:  %.2X\n", sig[2]);
}

void show_sibling(const BYTE *sig, const struct part *chosen)
{
    const struct part *p = part_by_signature(sig);
    if (!p || p == chosen)
        return; // the chosen part, or none that the table knows
    char option[16]; // the name as -p is usually given it: "at89c4051"
    unsigned n = 0;
    for (const char *c = p->name; *c && n < sizeof option - 1; c++)
        option[n++] = *c >= 'A' && *c <= 'Z' ? (char)(*c - 'A' + 'a') : *c;
    option[n] = 0;
    con_printf("Il Chip e' un %s, non un %s: scegli -p %s.\n", p->name, chosen->name, option);
}

static void step(void *ctx, WORD done)
{
    struct progress *bar = (struct progress *)ctx;
    if (done == 0) {
        con_puts("Attendere... Sto programmando il Chip!\n");
        progress_start(bar, bar->size);
    } else if (done < bar->size) {
        progress_step(bar, done);
    } else {
        progress_end(bar);
    }
}

void show_progress(struct progress_sink *ps, struct progress *bar, WORD size)
{
    bar->size = size;
    ps->step = step;
    ps->ctx = bar;
}

void show_long_pulses(int n, say_fn say)
{
    if (n > 0)
        say("Attenzione: %d %s di programmazione oltre 110 us, verifica il Chip (V).\n", n,
            n == 1 ? "impulso" : "impulsi");
}

void hex_fault_line(const struct hex_fault *f, WORD size, say_fn say)
{
    unsigned line = (unsigned)f->line;
    unsigned value = (unsigned)f->value;
    switch (f->why) {
    case HEX_SYNTAX:
        say("Riga %u: non e' un record Intel HEX valido.\n", line);
        break;
    case HEX_CHECKSUM:
        say("Riga %u: checksum errato.\n", line);
        break;
    case HEX_RANGE:
        say("Riga %u: indirizzo 0x%.4X fuori dalla memoria (0x0000-0x%.4X).\n", line, value,
            (unsigned)(size - 1));
        break;
    case HEX_TYPE:
        say("Riga %u: tipo di record 0x%.2X sconosciuto.\n", line, value);
        break;
    case HEX_NO_END:
        say("Fine del file senza il record di fine (:00000001FF).\n");
        break;
    case HEX_TOO_BIG:
        say("File Intel HEX troppo grande (oltre 1 MiB).\n");
        break;
    case SREC_SYNTAX:
        say("Riga %u: non e' un record S valido.\n", line);
        break;
    case SREC_TYPE:
        say("Riga %u: tipo di record S%u sconosciuto.\n", line, value);
        break;
    case SREC_COUNT:
        say("Riga %u: il conteggio non corrisponde ai %u record di dati letti.\n", line, value);
        break;
    case SREC_NO_END:
        say("Fine del file senza il record di fine (S9, S8 o S7).\n");
        break;
    case SREC_TOO_BIG:
        say("File S-record troppo grande (oltre 1 MiB).\n");
        break;
    default:
        break; // the file could not be opened or read: the error text says it
    }
}
