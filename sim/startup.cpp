// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-sim: the bench takes its settings from the environment before
// the program's first step, and is put away at exit (the chip's file saved
// and its lock given up, the trace and the VCD closed). A bad setting, or a
// chip that another bench holds, ends the run with status 2 before any
// text; so does, at the end, a chip file that could not be saved during the
// run or at exit, when the run would otherwise have ended with 0.
#include "sim.h"
#include "../front/args.h"
#include "../device/parts.h"
#include "../platform/msg.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void stop_at_exit(int status, void *)
{
    sim_stop();
    if (status == 0 && sim_chip_lost()) {
        // _exit skips the flush that exit would make after this handler.
        fflush(NULL);
        _exit(2);
    }
}

// glibc hands constructors the program's arguments: -h, --help, --version
// and a usage error are answered without a bench, so they touch no chip
// file.
__attribute__((constructor)) static void start_from_env(int argc, char **argv, char **)
{
    struct args a;
    parse_args(argc, argv, &a);
    if (a.run != RUN_MENU && a.run != RUN_ONESHOT)
        return;
    if (a.part && !find_part(a.part))
        return; // refused by main

    struct sim_settings s;
    if (sim_settings_from_env(&s) != 0 || sim_start(&s) != 0) {
        fprintf(stderr, "chipburn-sim: %s\n", sim_error());
        exit(2);
    }
    if (on_exit(stop_at_exit, NULL) != 0) {
        fputs(_("chipburn-sim: cannot register the bench's shut-down\n"), stderr);
        exit(2);
    }
}
