// SPDX-License-Identifier: GPL-2.0-or-later
// The pager of D and V.
#include "pages.h"
#include "../platform/msg.h"
#include "../platform/platform.h"

void pages_start(struct pages *pg, WORD per_line, WORD per_page)
{
    pg->per_line = per_line;
    pg->per_page = per_page;
    pg->nrec = 0;
    pg->nlines = 0;
    pg->prompt = _("\nPremi un tasto per continuare");
}

BOOLEAN pages_entry(struct pages *pg)
{
    pg->nrec++;
    if (pg->nrec < pg->per_line)
        return FALSE;
    pg->nrec = 0;
    con_puts("\n");
    pg->nlines++;
    if (pg->nlines < pg->per_page)
        return FALSE;
    pg->nlines = 0;
    key_prompt(pg);
    return TRUE;
}

void key_prompt(const struct pages *pg)
{
    con_line(pg->prompt);
    con_key();
    con_clear();
}
