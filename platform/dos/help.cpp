// SPDX-License-Identifier: GPL-2.0-or-later
// CHIPBURN.COM's part of the help text; /? is DOS's own help switch.
#include "dos.h"
#include "../platform.h"

const char *sys_help(void)
{
    return "\nPorte: gli indirizzi di LPT1 e LPT2 del BIOS. Anche /? mostra questo aiuto.\n";
}

const char *sys_help_alias(void)
{
    return "/?";
}

// Only the ports could give an error number, and DOS's never fail.
const char *sys_strerror(int)
{
    return "errore";
}

// The date and time DOS keeps (INT 21h 2Ah, 2Ch): local, with no zone.
int sys_time(char *buf, int size)
{
    if (size < TIME_TEXT)
        return -1;
    struct dosregs d = { 0x2A00, 0, 0, 0 };
    struct dosregs t = { 0x2C00, 0, 0, 0 };
    int21(&d);
    int21(&t);
    WORD v[6] = { d.cx, (WORD)(d.dx >> 8), (WORD)(d.dx & 0xFF), (WORD)(t.cx >> 8),
                  (WORD)(t.cx & 0xFF), (WORD)(t.dx >> 8) };
    static const char SEP[6] = { '-', '-', 'T', ':', ':', 0 };
    char *p = buf;
    for (int i = 0; i < 6; i++) {
        int digits = i == 0 ? 4 : 2;
        for (int k = digits - 1; k >= 0; k--) {
            WORD x = v[i];
            for (int j = 0; j < k; j++)
                x /= 10;
            *p++ = (char)('0' + x % 10);
        }
        *p++ = SEP[i];
    }
    return 0;
}
