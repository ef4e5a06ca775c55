// SPDX-License-Identifier: GPL-2.0-or-later
// Entry: port selection, hooks, power-up dialogue, then the menu.
#include "menu.h"
#include "../adapter/adapter.h"
#include "../device/parts.h"
#include "../image/image.h"
#include "../platform/platform.h"
#include "../timing/timing.h"

#include <string.h>

static const char NO_PORT[] = "La Porta specificata non e' implementata.";

static void set_port(WORD base)
{
    pdata = base;
    pctrl = base + 2;
}

int main(int argc, char **argv)
{
    const struct part *part = default_part();
    BYTE pgmdata[CODE_MAX];
    BYTE data = 0;    // data shadow; reset gives it its idle value
    BYTE control = 0; // control shadow
    char fname[FNAME_SIZE];
    char answer[ANSWER_SIZE];

    // -h, --help, --version: text and an exit, nothing installed or driven.
    int what = argc > 1 ? info_arg(argv[1]) : INFO_NONE;
    if (what != INFO_NONE) {
        info(what, part);
        sys_exit(0);
    }

    // What an erased chip holds, until a command fills the buffer.
    clear_mem(pgmdata, part->size);

    con_color(1);
    con_clear();

    const char *pch = 0;
    if (argc > 1)
        pch = strpbrk(argv[1], "12");
    if (pch) {
        set_port(lpt_base(*pch == '1' ? 1 : 2));
        if (pdata == 0) {
            con_line(NO_PORT);
            sys_exit(255);
        }
    } else {
        con_line("\nSpecificare la Porta Parallela 1 o 2 nella linea di comando.\n");
        con_line("Uso: CHIPBURN <1 | 2>\n");
        set_port(lpt_base(1));
        con_line("LPT1 verra' presa come porta di default - Premi un tasto per continuare!");
        int st = con_key();
        if (st)
            sys_exit(st); // nothing installed yet
        // The lines are never driven at address 0.
        if (pdata == 0) {
            con_line(NO_PORT);
            sys_exit(255);
        }
    }

    tinit();
    disable_traps();
    reset(&control, &data);

    con_clear();
    con_line("\n\nPROCEDURA DI AVVIO!\n\n");
    con_line("Spegni l'alimentazione\n");
    con_line("Inserisci il CHIP\n");
    con_line("Accendi l'alimentazione\n");
    con_line("Premi un tasto per continuare!");
    int st = con_key();
    if (st)
        quit(st);

    struct session s = { part, pgmdata, &control, &data, fname, answer };
    menu(&s);
}
