// SPDX-License-Identifier: GPL-2.0-or-later
// What an Intel HEX save and load of the largest part cost: the core's
// image files on the Linux file layer, in a folder of their own.
#include "measure.h"
#include "../image/image.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { FILE_RUNS = 21 };

void measure_files(struct file_costs *c)
{
    c->hex_save_ms = c->hex_load_ms = -1;
    c->ok = 0;
    char dir[] = "/tmp/chipburn-bench-XXXXXX";
    if (!mkdtemp(dir))
        return;
    char name[64];
    snprintf(name, sizeof name, "%s/image.hex", dir);
    BYTE back[CODE_MAX];
    double save[FILE_RUNS], load[FILE_RUNS];
    int ok = 1;
    for (int i = 0; i < FILE_RUNS && ok; i++) {
        double t0 = now_ns();
        ok = save_data(name, image, CODE_MAX) != 0;
        double t1 = now_ns();
        struct load_report lr;
        memset(back, 0, sizeof back);
        ok = ok && load_image(name, back, CODE_MAX, LOAD_OVER, &lr) == CB_OK;
        double t2 = now_ns();
        save[i] = (t1 - t0) / 1e6;
        load[i] = (t2 - t1) / 1e6;
        ok = ok && memcmp(back, image, CODE_MAX) == 0;
    }
    unlink(name); // a failed save may have left nothing
    rmdir(dir);
    if (!ok)
        return;
    c->hex_save_ms = median(save, FILE_RUNS);
    c->hex_load_ms = median(load, FILE_RUNS);
    c->ok = 1;
}
