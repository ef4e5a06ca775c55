// SPDX-License-Identifier: GPL-2.0-or-later
// dump: the buffer as hexadecimal, 16 bytes a line, 21 lines a page.
#include "image.h"
#include "../platform/platform.h"

enum {
    BYTES_PER_LINE = 16,
    LINES_PER_PAGE = 21
};

static void key_prompt(void)
{
    con_line("\nPremi un tasto per continuare");
    con_key();
    con_clear();
}

void dump(BYTE *data)
{
    WORD nrec = 0;
    WORD nlines = 0;
    for (WORD addr = 0; addr < CODE_SIZE; addr++) {
        if (nrec == 0)
            con_printf("%.4X", addr);
        con_printf(" %.2X", data[addr]);
        nrec++;
        if (nrec == BYTES_PER_LINE) {
            nrec = 0;
            con_puts("\n");
            nlines++;
            if (nlines == LINES_PER_PAGE) {
                nlines = 0;
                key_prompt();
                con_puts("\n");
            }
        }
    }
    key_prompt();
}
