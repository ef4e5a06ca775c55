// SPDX-License-Identifier: GPL-2.0-or-later
// Internal to sim/: what the simulator's files share among themselves (the
// adapter, the chip, the checker, the trace and the VCD, and the bench's
// clock), all of it held in one struct bench per bench, which every
// function here takes. Programs and tests include sim.h.
#ifndef CHIPBURN_SIM_MODEL_H
#define CHIPBURN_SIM_MODEL_H

#include "sim.h"
#include "../platform/linux/place.h"

#include <limits.h>
#include <stdio.h>

typedef unsigned long long TICKS; // ticks since the bench started

// The model's own constants. They are a deliberately independent copy of
// what the core defines (T_* in timing/timing.h, C_*, L_* and M_* in
// adapter/adapter.h), written from the datasheet and the adapter's wiring:
// the chip model and the datasheet checker are the oracle the core is tested
// against, so they take nothing from it.

// Durations by the program's rule, t us * 1.19318 truncated.
enum {
    TK_1US = 1,
    TK_10US = 11,
    TK_110US = 131,
    TK_1200US = 1431,
    TK_2MS = 2386,
    TK_10MS = 11931
};

// --- parallel port control register, as the adapter wires it -----------------
enum {
    CB_STROBE = 0x01,   // XTAL1, inverted: bit 0 low = XTAL1 high
    CB_AUTOFEED = 0x02, // latch clock: takes the data lines on 0 -> 1
    CB_INIT = 0x04,     // PROG: bit 2 low = PROG low
    CB_SELECT = 0x08,   // Select In: recorded, no effect on the chip
    CB_DIR = 0x20       // 1: the PC's data lines are inputs
};

// Function latch: bits 3..0 drive P3.3, P3.4, P3.5, P3.7; bit 4 chooses RST
// 5 V (1) or 12 V (0); bits 5-7 all 1 hold RST at 0 V.
enum {
    LATCH_RST5 = 0x10,
    LATCH_OFF = 0xE0
};

// AT89C2051 mode codes (levels of P3.3 P3.4 P3.5 P3.7).
enum {
    MODE_READ_SIG = 0,
    MODE_READ_CODE = 3,
    MODE_WRITE_CODE = 7,
    MODE_ERASE = 8,
    MODE_LOCK1 = 15,
    MODE_LOCK2 = 12
};

// --- chip.cpp: the AT89C1051, AT89C2051 and AT89C4051 -----------------------
// The family in the same 20-pin socket, as their datasheets give them: the
// same modes, pins and timing; only the code memory and the second
// signature byte differ.
struct sim_part {
    const char *name; // "AT89C2051"
    WORD size;        // code memory: addresses 0 to size - 1, a power of two
    BYTE sig[3];      // the signature bytes at 000H, 001H, 002H
};

enum {
    SIM_CODE_MAX = 4096, // the largest part's code memory
    MAX_STUCK = 64
};

extern const struct sim_part sim_parts[];
extern const int sim_nparts;
const struct sim_part *sim_default_part(void); // the AT89C2051

struct fault {
    int absent; // empty socket
    int nstuck; // cells that always read the same value
    WORD stuck_addr[MAX_STUCK];
    BYTE stuck_value[MAX_STUCK];
};

struct chip {
    const struct sim_part *part; // what sits in the socket
    BYTE code[SIM_CODE_MAX];     // part->size of them are the chip's
    BYTE lock;           // LOCK_LB1 | LOCK_LB2
    int dirty;           // changed since the chip file was saved
    struct fault fault;
    // pins and inner state
    int rst;             // volts: 0, 5, 12
    BYTE mode;           // P3.3 P3.4 P3.5 P3.7
    int xtal1, prog;     // levels
    WORD addr;           // address counter
    int busy;            // RDY/BSY low
    TICKS busy_end;
    // the programming pulse under way, as seen when PROG fell
    int pulse_rst;
    BYTE pulse_mode;
    BYTE pulse_data;
};

enum chip_action { ACT_NONE, ACT_WRITE, ACT_ERASE, ACT_LOCK };
struct chip_event {
    enum chip_action action;
    WORD addr;
    BYTE old, value; // ACT_WRITE: the cell before and after
};

// --- adapter.cpp -------------------------------------------------------------
enum driver { DRV_NONE, DRV_PC, DRV_CHIP };

struct adapter {
    BYTE data;    // data register: what the PC drives
    BYTE control; // control register
    BYTE latch;   // function latch
    BYTE lines;   // level of the data lines
    enum driver driver;
};

// --- clock.cpp ---------------------------------------------------------------
struct bench_clock {
    int virtual_ticks;
    TICKS vticks; // virtual: ticks since the start
    TICKS start;  // real: the clock at the start
};

// --- pulse.cpp: the platform's pulse hooks ----------------------------------
enum { MAX_STRETCH = 64 };

struct stretch {
    int n;
    unsigned long pulse[MAX_STRETCH]; // PROG pulses, 1 = the first since the start
    TICKS ticks[MAX_STRETCH];         // taken away just after it fell
};

struct pulses {
    int virtual_clock;
    struct stretch stretch;
    int guarded;
    TICKS began;
};

// --- checker.cpp -------------------------------------------------------------
struct checker {
    struct finding *list; // on the heap, grown as findings come
    int nlist, cap;
    int prog_low;
    TICKS prog_fell;
    int pulse_rst;      // RST and mode when PROG fell
    BYTE pulse_mode;
    int pulse_checked;  // the pulse was in a write mode at 12 V
    int rose_seen;
    TICKS prog_rose;
    int lines_seen;
    TICKS lines_changed;
    TICKS rst12;        // when RST reached 12 V
    int write_pending;  // a byte write waits for its write cycle
    TICKS write_rose;
    unsigned long xtal1s; // XTAL1 pulses since the address counter's reset
};

// --- trace.cpp, vcd.cpp ------------------------------------------------------
// A large buffer for each file: with the real clock, a write to the disk in
// the middle of a pulse would stretch it.
enum { FILE_BUFFER = 1 << 20 };

struct trace {
    FILE *file;
    int keep;
    char *mem; // the lines kept, on the heap
    size_t mem_len, mem_cap;
    char buffer[FILE_BUFFER];
};

enum { VCD_WIRES = 34 }; // vcd.cpp's signals, with all twelve address lines

struct vcd {
    int wires; // of the part in the socket: up to A9, A10 or A11
    FILE *file;
    char last[VCD_WIRES];
    unsigned long long last_ns;
    int started;
    char buffer[FILE_BUFFER];
};

// --- chipfile.cpp ------------------------------------------------------------
struct chipfile {
    struct place at;     // the chip's folder and name
    char shown[PATH_MAX]; // the chip's name as given, for messages
    int chip_fd;         // the chip's file, locked (see chipfile.cpp); -1: none yet
    int name_fd;         // the lock file of the chip's name, locked; -1: none
    char name_lock[48];  // that lock file's name in the chip's folder
};

// --- the bench ---------------------------------------------------------------
// Everything of one bench: the chip in its socket, the adapter, the clock,
// the pulse hooks, the checker, the trace, the VCD and the chip's file.
// bench_new makes one on the heap; default.cpp holds chipburn-sim's.
struct bench {
    struct chip chip;
    struct adapter adapter;
    TICKS now;                 // tick of the event being handled
    struct sim_counts counts;
    struct bench_clock clock;
    struct pulses pulse;
    struct checker ck;
    struct trace trace;
    struct vcd vcd;
    struct chipfile cf;
    int lpt1, lpt2;            // which ports exist
    int cleared;               // bench_clear has made it
    int running, started_once;
    char chip_path[4096];
    char error[512];
    int save_failed; // reported on stderr, once until a save works
    int chip_lost;   // a save of the run failed
};

// --- sim.cpp -----------------------------------------------------------------
// A bench never started, from all zero (calloc's, or the default bench's
// static zero, so that its pages stay untouched until used): nothing open.
void bench_clear(struct bench *b);
int bench_start(struct bench *b, const struct sim_settings *s);
void bench_stop(struct bench *b);
void sim_sync(struct bench *b);    // b->now from the clock; timed chip events
void sim_idle(struct bench *b);    // the adapter has returned to idle
int bench_save(struct bench *b);   // sim_save on b
int sim_fail(struct bench *b, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// --- default.cpp -------------------------------------------------------------
struct bench *default_bench(void); // chipburn-sim's bench, not started by this
enum { SIM_CHIP_NAME = 32 };
char *default_chip_name(void); // SIM_CHIP_NAME bytes: sim_settings_from_env's chip

// --- clock.cpp ---------------------------------------------------------------
void clock_start(struct bench *b, int virtual_clock);
TICKS clock_now(struct bench *b);
void clock_advance(struct bench *b, TICKS n);
BIGINT clock_sample(struct bench *b); // one sample of the port's tick clock

// --- chip.cpp ----------------------------------------------------------------
void chip_erase_all(struct bench *b); // erased and unlocked, as from the factory
const struct sim_part *chip_part(struct bench *b); // what sits in the socket
WORD chip_size(struct bench *b);                   // its code memory in bytes
void chip_power_on(struct bench *b);  // pins low, counter 0, not busy
void chip_set_rst(struct bench *b, int volts);
void chip_set_mode(struct bench *b, BYTE code);
void chip_set_xtal1(struct bench *b, int level);
struct chip_event chip_set_prog(struct bench *b, int level, BYTE p1);
int chip_drives(struct bench *b, BYTE *p1); // 1 while the chip drives P1, with the byte
void chip_time(struct bench *b, TICKS now); // BUSY ends on time
int is_write_mode(BYTE code);
int is_read_mode(BYTE code);
int is_mode(BYTE code);

// --- adapter.cpp -------------------------------------------------------------
void adapter_power_on(struct bench *b);
void adapter_out_data(struct bench *b, BYTE v);
void adapter_out_control(struct bench *b, BYTE v);
BYTE adapter_in_data(struct bench *b);
int latch_rst(BYTE latch); // RST volts for a latch value

// --- checker.cpp -------------------------------------------------------------
void check_start(struct bench *b);
void check_latch(struct bench *b, BYTE latch, int rst);
void check_rst(struct bench *b, int old_volts, int volts);
void check_prog_fall(struct bench *b);
void check_prog_rise(struct bench *b);
void check_xtal1_rise(struct bench *b);
void check_counter_reset(struct bench *b); // RST rose from 0 V
void check_lines_changed(struct bench *b);
void check_read(struct bench *b);
void check_write(struct bench *b, const struct chip_event *e);
void findings_clear(struct bench *b);
void findings_free(struct bench *b); // the list given back

// --- pulse.cpp ---------------------------------------------------------------
void pulse_start(struct bench *b, int virtual_clock, const struct stretch *s);
void pulse_stretch(struct bench *b, unsigned long n); // PROG pulse n has just fallen
// The port's pulse hooks (port_ops.pulse_begin, pulse_end).
void pulse_hook_begin(struct bench *b, BIGINT ticks);
int pulse_hook_end(struct bench *b);

// --- trace.cpp ---------------------------------------------------------------
int trace_open(struct bench *b, const char *path, int keep);
void trace_access(struct bench *b, char rw, char reg, BYTE value);
void trace_finding(struct bench *b, TICKS tick, const char *text);
void trace_close(struct bench *b);
void trace_free(struct bench *b); // the lines kept given back

// --- vcd.cpp -----------------------------------------------------------------
int vcd_open(struct bench *b, const char *path);
void vcd_sample(struct bench *b, TICKS tick); // records the lines as they are now
void vcd_close(struct bench *b, TICKS tick);

// --- settings.cpp ------------------------------------------------------------
// The part named by s (any case, "AT" optional; 0 or "" the default).
int parse_part(struct bench *b, const char *s, const struct sim_part **p);
// Stuck cells at addresses 0 to size - 1.
int parse_fault(struct bench *b, const char *s, WORD size, struct fault *f);
int parse_ports(struct bench *b, const char *s, int *lpt1, int *lpt2);
int parse_stretch(struct bench *b, const char *s, struct stretch *st);

// --- ports.cpp ---------------------------------------------------------------
// One write or read of a register of b's ports (sim_outp, sim_inp).
void ports_out(struct bench *b, WORD port, BYTE value);
BYTE ports_in(struct bench *b, WORD port);

// --- chipfile.cpp ------------------------------------------------------------
void chipfile_clear(struct bench *b); // no chip file, no lock: a new bench's
// Locks the chip named by path for this bench, loads it (an erased chip
// when there is no file) and makes sure that it can be saved. 0, or -1
// with the reason in b->error and no lock held.
int chipfile_open(struct bench *b, const char *path);
int chipfile_save(struct bench *b);
void chipfile_close(struct bench *b); // gives up the lock; safe without one

#endif
