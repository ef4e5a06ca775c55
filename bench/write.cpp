// SPDX-License-Identifier: GPL-2.0-or-later
// The one-shot run's -w as a user runs it: the whole chipburn-sim, on the
// real clock, with its trace. The trace from the signature read (after
// start-up's reset) to the verify's last access is held against the
// contract's rows of the four operations -w makes: signature, erase,
// program and verify; the gaps between the operations, where the front end
// prints its lines, are gaps without a wait.
#include "operations.h"
#include "measure.h"
#include "sequence.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

enum { WRITE_MAX = 4 * SEQ_MAX, RESET_ACCESSES = 4 };

static struct sequence part;
static BYTE wimage[CODE_MAX]; // the image -w writes
static struct access acc[WRITE_MAX];
static BIGINT after[WRITE_MAX];
static unsigned long long ticks[WRITE_MAX];
static int nacc;

static void append(const struct sequence *s)
{
    for (int i = 0; i < s->n && nacc < WRITE_MAX; i++) {
        acc[nacc] = s->acc[i];
        after[nacc] = s->after[i];
        nacc++;
    }
}

int is_write(enum op_id op)
{
    return op == OP_WRITE || op == OP_WRITE_50 || op == OP_WRITE_10;
}

// The benchmark's image without a byte 0xFF, then 0xFF past the share of
// the 2051's size that op fills.
static void make_wimage(enum op_id op)
{
    WORD size = default_part()->size;
    WORD used = op == OP_WRITE_10 ? size / 10 : op == OP_WRITE_50 ? size / 2 : size;
    for (WORD a = 0; a < size; a++)
        wimage[a] = a >= used ? 0xFF : image[a] == 0xFF ? 0xFE : image[a];
}

static void build(enum op_id op, struct op_result *r)
{
    make_wimage(op);
    nacc = 0;
    seq_signature(&part);
    append(&part);
    seq_erase(&part);
    append(&part);
    seq_program_skipping(&part, wimage, default_part()->size); // -w runs on the 2051
    append(&part);
    seq_verify(&part);
    append(&part);
    r->bound = 0;
    for (int i = 0; i < nacc; i++)
        r->bound += after[i];
    r->naccess = nacc;
}

void bound_write(enum op_id op, struct op_result *r)
{
    build(op, r);
}

// Runs sim_bin -q -w image.bin 1 in dir; its exit status, or -1.
static int run_sim(const char *sim_bin, const char *dir)
{
    char chip[512], trace[512];
    snprintf(chip, sizeof chip, "%s/chip.sim", dir);
    snprintf(trace, sizeof trace, "%s/trace", dir);
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        // Its output and its warnings (pulses over 110 us) would only mix
        // with the figures; its status says whether it passed.
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir) != 0)
            _exit(126);
        if (setenv("CHIPBURN_SIM_CLOCK", "real", 1) != 0 || setenv("CHIPBURN_SIM_CHIP", chip, 1) != 0 ||
            setenv("CHIPBURN_SIM_TRACE", trace, 1) != 0)
            _exit(126);
        execl(sim_bin, sim_bin, "-q", "-w", "image.bin", "1", (char *)0);
        _exit(127);
    }
    int st;
    if (waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The trace's accesses against the expected ones; the number read, or -1
// with the reason in r->note. Checker findings are counted.
static int read_trace(const char *path, struct op_result *r)
{
    FILE *f = fopen(path, "r");
    if (!f) {
        snprintf(r->note, sizeof r->note, "no trace");
        return -1;
    }
    char line[256];
    int n = 0, seen = 0;
    r->findings = 0;
    while (fgets(line, sizeof line, f)) {
        unsigned long long t;
        char rw, reg;
        unsigned value;
        if (strstr(line, " ! ")) {
            if (r->findings < KEPT_FINDINGS)
                snprintf(r->finding[r->findings], sizeof r->finding[0], "%.120s", line);
            r->findings++;
            continue;
        }
        if (sscanf(line, "%llu %c %c %x", &t, &rw, &reg, &value) != 4)
            continue;
        if (seen++ < RESET_ACCESSES)
            continue; // start-up's reset
        if (n >= nacc) {
            snprintf(r->note, sizeof r->note, "more accesses than the %d expected", nacc);
            n = -1;
            break;
        }
        if (rw != acc[n].rw || reg != acc[n].reg || (rw == 'W' && value != acc[n].value)) {
            snprintf(r->note, sizeof r->note, "access %d is %c %c %02X, expected %c %c %02X", n, rw,
                     reg, value, acc[n].rw, acc[n].reg, acc[n].value);
            n = -1;
            break;
        }
        ticks[n++] = t;
    }
    if (fclose(f) != 0 && n >= 0) {
        snprintf(r->note, sizeof r->note, "trace not read");
        return -1;
    }
    if (n >= 0 && n != nacc) {
        snprintf(r->note, sizeof r->note, "%d accesses, expected %d", n, nacc);
        return -1;
    }
    return n;
}

static long child_switches(void)
{
    struct rusage ru;
    if (getrusage(RUSAGE_CHILDREN, &ru) != 0)
        return 0;
    return ru.ru_nivcsw;
}

void run_write(enum op_id op, const char *sim_bin, struct op_result *r)
{
    build(op, r);
    char dir[] = "/tmp/chipburn-bench-write-XXXXXX";
    if (!mkdtemp(dir)) {
        snprintf(r->note, sizeof r->note, "no scratch folder");
        return;
    }
    char path[512];
    snprintf(path, sizeof path, "%s/image.bin", dir);
    // The 2051's image: the rest of the buffer is the larger parts' (a
    // longer raw file is refused unless the rest is 0xFF).
    WORD size = default_part()->size;
    FILE *f = fopen(path, "wb");
    int ok = f && fwrite(wimage, 1, size, f) == size;
    if (f && fclose(f) != 0)
        ok = 0;
    long sw = child_switches();
    int st = ok ? run_sim(sim_bin, dir) : -1;
    r->preempted = child_switches() - sw;
    if (st != 0) {
        snprintf(r->note, sizeof r->note, "%s -w ended with %d", sim_bin, st);
    } else {
        snprintf(path, sizeof path, "%s/trace", dir);
        int n = read_trace(path, r);
        if (n > 0) {
            // The verify's last access ends the run; its wait counts as made.
            analyse_gaps(r, after, ticks, n, ticks[n - 1] + after[n - 1]);
            r->ran = 1;
        }
    }
    r->plain = 0;
    const char *names[] = { "image.bin", "chip.sim", "trace" }; // the bench removes its lock
    for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
        snprintf(path, sizeof path, "%s/%s", dir, names[i]);
        unlink(path); // not there when the run failed
    }
    if (rmdir(dir) != 0)
        fprintf(stderr, "chipburn-bench: %s left behind\n", dir);
}
