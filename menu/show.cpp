// SPDX-License-Identifier: GPL-2.0-or-later
// The operator's view of the chip operations: V's paged list of
// differences, J's signature lines, P's line and progress line, and the
// warning after P. The operations report; these say it.
#include "menu.h"
#include "pages.h"
#include "../device/device.h"
#include "../device/parts.h"
#include "../front/progress.h"
#include "../front/texts.h"
#include "../platform/platform.h"

#include <string.h>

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
    char option[PART_OPTION];
    part_option(p, option);
    static const char CHOOSE[] = "scegli -p ";
    char advice[sizeof CHOOSE + PART_OPTION];
    strcpy(advice, CHOOSE);
    strcpy(advice + sizeof CHOOSE - 1, option);
    other_part_line(p, chosen, advice, con_printf);
}

// P never stops: the menu's commands run to their end.
static int step(void *ctx, int, WORD done, WORD total)
{
    struct progress *bar = (struct progress *)ctx;
    if (done == 0) {
        con_puts("Attendere... Sto programmando il Chip!\n");
        progress_start(bar, total);
    } else if (done < total) {
        progress_step(bar, done);
    } else {
        progress_end(bar);
    }
    return 0;
}

void show_progress(struct progress_sink *ps, struct progress *bar, const struct port *clock)
{
    bar->tcount = &clock->tcount;
    ps->step = step;
    ps->ctx = bar;
}
