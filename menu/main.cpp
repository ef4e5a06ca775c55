// SPDX-License-Identifier: GPL-2.0-or-later
// Entry: the command line, port selection, hooks, then the power-up
// dialogue and the menu, or the one-shot run.
#include "menu.h"
#include "args.h"
#include "oneshot.h"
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

// The port that a -P value or port argument names: a name of the
// platform's own (a device path on Linux), else its first digit 1 or 2.
// FALSE when it names none (the menu then falls back to LPT1). An absent
// port ends the run here, before anything is installed.
static BOOLEAN choose_port(const char *arg, BOOLEAN to_err)
{
    WORD base = 0;
    if (!arg)
        return FALSE;
    if (!lpt_named(arg, &base)) {
        const char *pch = strpbrk(arg, "12");
        if (!pch)
            return FALSE;
        base = lpt_base(*pch == '1' ? 1 : 2);
    }
    set_port(base);
    if (pdata == 0) {
        if (to_err)
            con_error("%s\n", NO_PORT);
        else
            con_line(NO_PORT);
        sys_exit(255);
    }
    return TRUE;
}

int main(int argc, char **argv)
{
    const struct part *part = default_part();
    BYTE pgmdata[CODE_MAX];
    BYTE data = 0;    // data shadow; reset gives it its idle value
    BYTE control = 0; // control shadow
    char fname[FNAME_SIZE];
    char answer[ANSWER_SIZE];

    // Help, version and usage errors: text and an exit, nothing installed
    // or driven.
    struct args a;
    parse_args(argc, argv, &a);
    if (a.run == RUN_USAGE) {
        con_error("chipburn: %s: %s\n", usage_reason(a.why), a.what);
        usage();
        sys_exit(EXIT_USAGE);
    }
    const struct part *named = a.part ? find_part(a.part) : part;
    if (a.run == RUN_HELP || a.run == RUN_VERSION) {
        info(a.run, named ? named : part);
        sys_exit(0);
    }
    if (!named) {
        unknown_part(a.part);
        sys_exit(EXIT_USAGE);
    }
    part = named;

    // What an erased chip holds, until a command fills the buffer.
    clear_mem(pgmdata, part->size);

    if (a.run == RUN_ONESHOT) {
        // No port given: LPT1, without asking.
        if (!choose_port(a.port ? a.port : "1", TRUE)) {
            con_error("chipburn: porta sconosciuta: %s\n", a.port);
            usage();
            sys_exit(EXIT_USAGE);
        }
        BYTE cimage[CODE_MAX]; // -c's image
        BYTE chip[CODE_MAX];   // -r's copy of the chip
        struct oneshot_buffers b = { cimage, chip };
        struct session s = { part, pgmdata, &control, &data, fname, answer };
        oneshot(&a, &s, &b);
    }

    con_color(1);
    con_clear();

    if (!choose_port(a.port, FALSE)) {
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
