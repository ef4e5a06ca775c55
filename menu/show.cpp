// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's view of the chip operations: V's paged list of
// differences, J's signature lines, P's line and progress line, and the
// warning after P. The operations report; these say it.
#include "menu.h"
#include "pages.h"
#include "../device/device.h"
#include "../device/parts.h"
#include "../front/progress.h"
#include "../platform/msg.h"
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
    struct mismatch_list *ml = (struct mismatch_list *)ctx;
    key_prompt(&ml->pg);
}

void show_mismatches(struct verify_sink *vs, struct mismatch_list *ml)
{
    pages_start(&ml->pg, ENTRIES_PER_LINE, LINES_PER_PAGE);
    ml->any = FALSE;
    vs->mismatch = mismatch;
    vs->end = list_end;
    vs->ctx = ml;
}

void signature_words(struct signature_lines *w)
{
    w->byte = _("signature byte %d:  %.2X\n");
    w->sibling = _("Il Chip e' un %s, non un %s: scegli -p %s.\n");
}

void show_signature(const struct signature_lines *w, const BYTE *sig)
{
    for (int i = 0; i < 3; i++)
        con_printf(w->byte, i + 1, sig[i]);
}

void show_sibling(const struct signature_lines *w, const BYTE *sig, const struct part *chosen)
{
    const struct part *p = part_by_signature(sig);
    if (!p || p == chosen)
        return; // the chosen part, or none that the table knows
    char option[PART_OPTION];
    part_option(p, option);
    con_printf(w->sibling, p->name, chosen->name, option);
}

// P never stops: the menu's commands run to their end.
static int step(void *ctx, int, WORD done, WORD total)
{
    struct program_view *v = (struct program_view *)ctx;
    if (done == 0) {
        con_puts(v->text);
        progress_start(&v->bar, total);
    } else if (done < total) {
        progress_step(&v->bar, done);
    } else {
        progress_end(&v->bar);
    }
    return 0;
}

void show_progress(struct progress_sink *ps, struct program_view *v, const struct port *clock)
{
    v->text = _("Attendere... Sto programmando il Chip!\n");
    progress_ready(&v->bar, &clock->tcount);
    ps->step = step;
    ps->ctx = v;
}
