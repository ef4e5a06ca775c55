// SPDX-License-Identifier: GPL-2.0-or-later
// dump: the buffer as hexadecimal, 16 bytes a line, 21 lines a page.
#include "menu.h"
#include "pages.h"
#include "../platform/platform.h"

enum {
    BYTES_PER_LINE = 16,
    LINES_PER_PAGE = 21
};

void dump(const BYTE *data, WORD size)
{
    struct pages pg;
    pages_start(&pg, BYTES_PER_LINE, LINES_PER_PAGE);
    for (WORD addr = 0; addr < size; addr++) {
        if (pg.nrec == 0)
            con_printf("%.4X", addr);
        con_printf(" %.2X", data[addr]);
        if (pages_entry(&pg))
            con_puts("\n"); // each later page begins with an empty line
    }
    key_prompt(&pg);
}
