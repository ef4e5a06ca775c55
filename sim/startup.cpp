// chipburn-sim: the bench takes its settings from the environment before
// the program's first step, and is put away at exit (the chip's file saved,
// the trace and the VCD closed). A bad setting ends the run with status 2.
#include "bench.h"
#include "../menu/menu.h"

#include <stdio.h>
#include <stdlib.h>

static void stop_at_exit(void)
{
    bench_stop();
}

// glibc hands constructors the program's arguments: -h, --help and
// --version are answered without a bench, so they touch no chip file.
__attribute__((constructor)) static void start_from_env(int argc, char **argv, char **)
{
    if (argc > 1 && info_arg(argv[1]) != INFO_NONE)
        return;
    struct bench_settings s;
    if (bench_settings_from_env(&s) != 0 || bench_start(&s) != 0) {
        fprintf(stderr, "chipburn-sim: %s\n", bench_error());
        exit(2);
    }
    if (atexit(stop_at_exit) != 0) {
        fputs("chipburn-sim: cannot register the bench's shut-down\n", stderr);
        exit(2);
    }
}
