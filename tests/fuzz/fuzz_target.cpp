// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program on the bench, fed arbitrary bytes as the operator's
// input. One input is one run of chipburn, from main to sys_exit:
//
//   byte 0   the desk: bits 0-1 the argument ("1", "2", none, "3x"),
//            bits 2-3 the chip in the socket (erased, programmed, with lock
//            bit 1, with lock bit 2), bit 4 a stuck cell, bit 5 no chip,
//            bit 6 standard output a terminal, 80 columns wide or, with
//            bit 7, 50
//   byte 1   a stop request (as SIGTERM) at that read, 0 for none
//   the rest what the operator types: lines and keys, as from a pipe; the
//            input ends early once the bench's clock has run a minute
//
// The run works in a scratch folder (its current directory), which holds
// two image files at the start of every run. File names that could reach
// outside it, with '/' or "..", are refused here before the real file
// layer sees them, as if the file could not be opened. After every run the
// scratch folder must hold nothing but regular files, the two it started
// with and those the program saved (no temporary file of a save left
// behind), and its parent nothing but the scratch folder.
//
// With CHIPBURN_FUZZ_SHOW set, the program's output goes to stderr (to
// look at one input: chipburn_fuzz FILE).
//
// Checked on every run besides the sanitizers: the output is plain text
// (printable ASCII, newline, tab); the background is only ever 1 or 0; the
// run ends through sys_exit with status 0, 1, 143 or 255 and never with
// the break keys still off.
#include "../../platform/linux/line.h"
#include "../../platform/platform.h"
#include "../../sim/sim.h"
#include "../../timing/timing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

int chipburn_main(int argc, char **argv);
int real_file_open(const char *name);
int real_file_create(const char *name);

namespace {

const char SCRATCH[] = "scratch";

const unsigned char *in_data;
size_t in_size, in_pos;
int status;          // sticky end status, as on Linux
unsigned reads;      // reads so far in this run
unsigned stop_at;    // the read at which a stop is requested, 0: none
int traps_off;       // between disable_traps and enable_traps
int nowait_on;       // between con_nowait(1) and con_nowait(0)
int traps_calls;
jmp_buf run_end;
int exit_status;
int tty_cols;        // what con_tty reports; 0: no terminal
char run_dir[4096];  // parent of the scratch folder
int show;            // echo the output to stderr
char scratch_dir[4200];
int home = -1;       // the fuzzer's own current folder, outside a run
std::set<std::string> saved; // names given to file_create in this run

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "chipburn fuzz: %s\n", what);
    abort();
}

void check_text(const char *s, size_t n)
{
    if (!nowait_on && sim_rst() == 12)
        fail("text that could block written with RST at 12 V");
    if (show)
        fwrite(s, 1, n, stderr);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        if (!(c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)))
            fail("output that is not plain text");
    }
}

// One input byte: 0 and *c, or the end status.
int get_byte(unsigned char *c)
{
    if (status)
        return status;
    if (in_pos >= in_size) {
        status = 1;
        return status;
    }
    *c = in_data[in_pos++];
    return 0;
}

// The operator stops typing after a minute of the bench's time (about
// seven programming runs), so that every input ends within a second or so.
const unsigned long long BUDGET_TICKS = 60ULL * TICK_HZ;

// A read begins: the stop request comes while the program waits.
int begin_read()
{
    reads++;
    if (!status && stop_at && reads >= stop_at)
        status = 128 + 15;
    if (!status && sim_ticks() > BUDGET_TICKS)
        status = 1;
    return status;
}

bool name_allowed(const char *name)
{
    return !strchr(name, '/') && !strstr(name, "..");
}

void write_file(const char *name, const unsigned char *p, size_t n)
{
    FILE *f = fopen(name, "wb");
    if (!f || fwrite(p, 1, n, f) != n || fclose(f) != 0)
        fail("cannot prepare the scratch folder");
}

// After a run the scratch folder holds regular files only: the two it
// started with and those the program was asked to save. Anything else (a
// save's temporary file left behind) fails.
void check_scratch()
{
    DIR *d = opendir(".");
    if (!d)
        fail("cannot read the scratch folder");
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (lstat(e->d_name, &st) != 0 || !S_ISREG(st.st_mode))
            fail("something other than a regular file in the scratch folder");
        if (strcmp(e->d_name, "a.bin") && strcmp(e->d_name, "s.bin") && !saved.count(e->d_name))
            fail("a file that no save named (a temporary file left behind?)");
    }
    closedir(d);
}

void empty_scratch()
{
    DIR *d = opendir(".");
    if (!d)
        fail("cannot read the scratch folder");
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && unlink(e->d_name) != 0)
            fail("cannot clean the scratch folder");
    }
    closedir(d);
}

// The scratch folder as every run finds it: two image files, nothing else.
void prepare_scratch()
{
    empty_scratch();
    unsigned char img[CODE_SIZE];
    for (int i = 0; i < CODE_SIZE; i++)
        img[i] = (unsigned char)(i * 7 + (i >> 8));
    write_file("a.bin", img, sizeof img);
    write_file("s.bin", img, 3);
}

void check_run_dir()
{
    DIR *d = opendir(run_dir);
    if (!d)
        fail("cannot read the run folder");
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && strcmp(e->d_name, SCRATCH))
            fail("a file was written outside the scratch folder");
    }
    closedir(d);
}

void fuzz_start(unsigned char desk)
{
    struct sim_settings s;
    memset(&s, 0, sizeof s);
    s.virtual_clock = 1;
    const char *fault = 0;
    if (desk & 0x20)
        fault = "nochip";
    else if (desk & 0x10)
        fault = "stuck=0010:00";
    s.fault = fault;
    if (sim_start(&s) != 0)
        fail(sim_error());
    tty_cols = !(desk & 0x40) ? 0 : (desk & 0x80) ? 50 : 80; // 50: no room for the bar
    int chip = (desk >> 2) & 3;
    if (chip) {
        BYTE *code = sim_code();
        for (int i = 0; i < CODE_SIZE; i++)
            code[i] = (BYTE)(i * 7 + (i >> 8));
        sim_set_lock(chip == 2 ? LOCK_LB1 : chip == 3 ? LOCK_LB2 : 0);
    }
}

// A run folder of our own goes away with the process (not after a crash:
// its scratch folder is then still there to look at).
void remove_run_dir()
{
    if (chdir(scratch_dir) == 0)
        empty_scratch();
    if (chdir("/") == 0) {
        rmdir(scratch_dir);
        rmdir(run_dir);
    }
}

} // namespace

// --- console ---------------------------------------------------------------

void con_color(int bg)
{
    if (bg != 0 && bg != 1)
        fail("a background other than blue or black");
}

void con_clear(void)
{
}

void con_puts(const char *s)
{
    check_text(s, strlen(s));
}

void con_line(const char *s)
{
    check_text(s, strlen(s));
    check_text("\n", 1);
}

void con_printf(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0 || n >= (int)sizeof buf)
        fail("formatted output out of bounds");
    check_text(buf, (size_t)n);
}

void con_error(const char *fmt, ...)
{
    if (nowait_on)
        fail("error text written while output is held back");
    char buf[8192];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0 || n >= (int)sizeof buf)
        fail("error text out of bounds");
    if (show)
        fwrite(buf, 1, (size_t)n, stderr);
}

void con_nowait(int on)
{
    if (on == nowait_on)
        fail(on ? "output held back twice" : "output let go that was not held");
    nowait_on = on;
}

int con_tty(void)
{
    return tty_cols;
}

void con_status(const char *s)
{
    size_t n = strlen(s);
    if (!tty_cols)
        fail("a status line with no terminal");
    if (n >= (size_t)tty_cols)
        fail("a status line that the terminal would wrap");
    check_text(s, n);
}

// The console's own line reader, over the input as it comes.
int con_getline(char *buf, int size)
{
    if (size < 1)
        fail("a line buffer of no size");
    buf[0] = 0;
    if (begin_read())
        return status;
    struct line_in line;
    line_begin(&line, buf, size);
    for (;;) {
        unsigned char c;
        int st = get_byte(&c);
        if (st) {
            if (st == 1 && line.len > 0)
                break; // a last line without its end still counts
            buf[0] = 0;
            return st;
        }
        int ended;
        line_take(&line, &c, 1, &ended);
        if (ended)
            break;
    }
    line_end(&line);
    return 0;
}

int con_key(void)
{
    if (begin_read())
        return status;
    unsigned char c;
    return get_byte(&c);
}

int sys_stop(void)
{
    return status;
}

const char *sys_help(void)
{
    return "";
}

void con_discard(void)
{
}

int sys_time(char *buf, int size)
{
    snprintf(buf, (size_t)size, "2000-01-01T00:00:00+00:00");
    return 0;
}

const char *sys_strerror(int err)
{
    return strerror(err);
}

const char *sys_help_alias(void)
{
    return 0;
}

void sys_exit(int st)
{
    if (st != 0 && st != 1 && st != 143 && st != 255)
        fail("an exit status the program never gives");
    if (traps_off)
        fail("the run ended with the break keys still off");
    if (nowait_on)
        fail("the run ended holding output back");
    exit_status = st;
    longjmp(run_end, 1);
}

// --- break keys --------------------------------------------------------------

void disable_traps(void)
{
    if (traps_off)
        fail("disable_traps twice");
    traps_off = 1;
    traps_calls++;
}

void enable_traps(void)
{
    traps_off = 0;
}

// --- files: the real layer, behind the scratch-folder guard ------------------

int file_open(const char *name)
{
    if (!name_allowed(name))
        return -1;
    return real_file_open(name);
}

int file_create(const char *name)
{
    if (!name_allowed(name))
        return -1;
    saved.insert(name);
    return real_file_create(name);
}

// --- the fuzzer's entries ----------------------------------------------------

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *base = getenv("CHIPBURN_FUZZ_DIR");
    char tmpl[] = "/tmp/chipburn-fuzz.XXXXXX";
    if (base && *base) {
        if (mkdir(base, 0700) != 0 && errno != EEXIST)
            fail("cannot make CHIPBURN_FUZZ_DIR");
        snprintf(run_dir, sizeof run_dir, "%s", base);
    } else {
        char *d = mkdtemp(tmpl);
        if (!d)
            fail("cannot make a run folder");
        snprintf(run_dir, sizeof run_dir, "%s", d);
        atexit(remove_run_dir);
    }
    snprintf(scratch_dir, sizeof scratch_dir, "%s/%s", run_dir, SCRATCH);
    if (mkdir(scratch_dir, 0700) != 0 && errno != EEXIST)
        fail("cannot make the scratch folder");
    home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home < 0)
        fail("cannot keep the current folder");
    check_run_dir();
    setenv("CHIPBURN_SIM_CLOCK", "virtual", 1);
    show = getenv("CHIPBURN_FUZZ_SHOW") != 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    if (size < 2)
        return 0;
    unsigned char desk = data[0];
    // The run works in the scratch folder; the fuzzer, between runs, in
    // its own.
    if (chdir(scratch_dir) != 0)
        fail("cannot enter the scratch folder");
    prepare_scratch();
    saved.clear();
    fuzz_start(desk);
    in_data = data + 2;
    in_size = size - 2;
    in_pos = 0;
    status = 0;
    reads = 0;
    stop_at = data[1];
    traps_off = 0;
    nowait_on = 0;
    traps_calls = 0;

    static char prog[] = "chipburn", one[] = "1", two[] = "2", bad[] = "3x";
    char *argv[3] = {prog, 0, 0};
    int argc = 2;
    switch (desk & 3) {
    case 0: argv[1] = one; break;
    case 1: argv[1] = two; break;
    case 2: argc = 1; break;
    default: argv[1] = bad; break;
    }
    if (setjmp(run_end) == 0) {
        chipburn_main(argc, argv);
        fail("main returned");
    }
    sim_stop();
    // The hooks go in once per run, except in a run that ended during the
    // port selection (the fallback's key wait, an absent port); only X,
    // after the hooks are gone again, ends with 0.
    bool fallback = argc == 1 || argv[1] == bad;
    if (traps_calls > 1 || (traps_calls == 0 && (exit_status == 0 || !fallback)))
        fail("the break keys were not taken exactly once");
    check_scratch();
    check_run_dir();
    if (fchdir(home) != 0)
        fail("cannot leave the scratch folder");
    return 0;
}
