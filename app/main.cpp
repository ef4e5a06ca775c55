// SPDX-License-Identifier: GPL-2.0-or-later
// Entry: the command line, then the menu or the one-shot run on a session
// of the part it names.
#include "help.h"
#include "../device/parts.h"
#include "../front/args.h"
#include "../front/session.h"
#include "../front/status.h"
#include "../front/texts.h"
#include "../image/image.h"
#include "../menu/menu.h"
#include "../oneshot/oneshot.h"
#include "../platform/platform.h"

int main(int argc, char **argv)
{
    const struct part *part = default_part();
    BYTE pgmdata[CODE_MAX];
    struct programmer pg = {};

    // Help, version and usage errors: text and an exit, nothing installed
    // or driven.
    struct args a;
    parse_args(argc, argv, &a);
    if (a.run == RUN_USAGE) {
        con_error("chipburn: ");
        con_error(usage_reason(a.why), a.what);
        con_error("\n");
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
    pg.part = named;
    struct session s = { &pg, pgmdata };

    // What an erased chip holds, until a command fills the buffer.
    clear_mem(pgmdata, named->size);

    if (a.run == RUN_ONESHOT) {
        // No port given: LPT1, without asking.
        struct port_error e;
        int r = session_port(&s, a.port ? a.port : "1", &e);
        if (r == CB_BAD_ARG) {
            con_error("chipburn: porta sconosciuta: %s\n", a.port);
            usage();
            sys_exit(EXIT_USAGE);
        }
        if (r != CB_OK)
            session_exit(&s, port_refused(r, &e, con_error));
        oneshot(&a, &s);
    }
    menu_run(&s, a.port);
}
