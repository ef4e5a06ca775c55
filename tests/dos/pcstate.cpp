// SPDX-License-Identifier: GPL-2.0-or-later
// PCSTATE.COM: one line about what a program must leave as it found it and
// about the clock, for the DOS tests:
//   V08=ssss:oooo V1C=... V23=... V1B=...  the interrupt vectors
//   PIT=m      the mode of timer channel 0 (8254 read-back status)
//   TICKS=n    the BIOS tick count at 0040:006C (18.2 a second)
//   ATTR=aa    the attribute of the screen's first cell, then /n: how
//              many cells of the text screen have another one
#include "../../platform/dos/dos.h"
#include "../../platform/platform.h"
#include "../../pc/pc.h"

enum {
    PIT_CMD = 0x43,
    PIT_CH0 = 0x40,
    PIT_STATUS0 = 0xE2, // read-back: status only, channel 0
    BIOS_SEG = 0x0040,
    BIOS_TICKS = 0x006C,
    BIOS_COLS = 0x004A,
    BIOS_ROWS = 0x0084,
    VIDEO_SEG = 0xB800
};

static const BYTE VECTORS[] = { 0x08, 0x1C, 0x23, 0x1B };

int main(int, char **)
{
    for (unsigned i = 0; i < sizeof VECTORS; i++) {
        struct farptr v;
        getvect(VECTORS[i], &v);
        con_printf("V%.2X=%.4X:%.4X ", VECTORS[i], v.seg, v.off);
    }
    outp(PIT_CMD, PIT_STATUS0);
    BYTE status = inp(PIT_CH0);
    con_printf("PIT=%u ", (status >> 1) & 7);

    unsigned ticks = peekw(BIOS_SEG, BIOS_TICKS) |
                     (unsigned)peekw(BIOS_SEG, BIOS_TICKS + 2) << 16;
    con_printf("TICKS=%u ", ticks);

    unsigned cells = (peekb(BIOS_SEG, BIOS_ROWS) + 1u) * peekw(BIOS_SEG, BIOS_COLS);
    BYTE first = peekb(VIDEO_SEG, 1);
    unsigned other = 0;
    for (unsigned c = 0; c < cells; c++) {
        if (peekb(VIDEO_SEG, (WORD)(2 * c + 1)) != first)
            other++;
    }
    con_printf("ATTR=%.2X/%u\n", first, other);
    return 0;
}
