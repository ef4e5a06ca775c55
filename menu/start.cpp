// SPDX-License-Identifier: GPL-2.0-or-later
// The menu's start-up and shut-down: the port from the argument (or LPT1
// after a key), the hooks, the power-up and power-down dialogues.
#include "menu.h"
#include "../front/status.h"
#include "../front/texts.h"
#include "../platform/msg.h"
#include "../platform/platform.h"

// Opens the port the argument names; FALSE when it names none (the menu
// then falls back to LPT1). A port that cannot be had ends the run here,
// before anything is installed.
static BOOLEAN choose_port(struct session *s, const char *arg)
{
    if (!arg)
        return FALSE;
    struct port_error e;
    int r = session_port(s, arg, &e);
    if (r == CB_BAD_ARG)
        return FALSE;
    if (r != CB_OK)
        session_exit(s, port_refused(r, &e, con_printf));
    return TRUE;
}

// A procedure's screen: its title, its steps, each after a blank line,
// and the key to press.
static void show_procedure(const struct procedure *p)
{
    con_puts("\n\n");
    con_puts(_(p->title));
    con_line("\n\n");
    for (const char *const *step = p->steps; *step; step++) {
        con_puts(_(*step));
        con_line("\n");
    }
    con_line(_("Premi un tasto per continuare!"));
}

void menu_run(struct session *s, const char *port_arg)
{
    char fname[FNAME_SIZE];
    char answer[ANSWER_SIZE];
    struct desk d = { s, fname, answer };

    con_color(1);
    con_clear();

    if (!choose_port(s, port_arg)) {
        con_line(_("\nSpecificare la Porta Parallela 1 o 2 nella linea di comando.\n"));
        con_line(_("Uso: CHIPBURN <1 | 2>\n"));
        struct port_error e;
        int r = lpt_open(&s->pg->port, 1, &e);
        // A port that is in use or cannot be used ends the run before the
        // key; an absent one is said after it.
        if (r != CB_OK) {
            int st = port_why(r, &e);
            if (st)
                session_exit(s, st);
        }
        con_line(_("LPT1 verra' presa come porta di default - Premi un tasto per continuare!"));
        int st = con_key();
        if (st)
            session_exit(s, st); // nothing installed yet
        // The lines are never driven without a port.
        if (r != CB_OK) {
            no_port(con_printf);
            session_exit(s, EXIT_PORT);
        }
    }

    session_start(s);

    con_clear();
    show_procedure(&power_up);
    int st = con_key();
    if (st)
        quit(&d, st);

    menu(&d);
}

void quit(struct desk *d, int status)
{
    con_clear();
    session_stop(d->s);
    show_procedure(&power_down);
    if (status == 0) {
        int st = con_key();
        if (st)
            status = st;
    }
    con_color(0);
    con_clear();
    session_exit(d->s, status);
}
