// SPDX-License-Identifier: GPL-2.0-or-later
// Internal to sim/: what the simulator's files share among themselves (the
// adapter, the chip, the checker, the trace and the VCD, and the bench's
// clock). Programs and tests include sim.h.
#ifndef CHIPBURN_SIM_MODEL_H
#define CHIPBURN_SIM_MODEL_H

#include "sim.h"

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

// --- clock.cpp ---------------------------------------------------------------
void clock_start(int virtual_clock);
TICKS clock_now(void);
void clock_advance(TICKS n);
BIGINT clock_sample(void); // one sample of the port's tick clock

// --- sim.cpp -----------------------------------------------------------------
extern TICKS sim_now;       // tick of the event being handled
extern struct sim_counts counts;
void sim_autostart(void);   // a bench with default settings, if none runs
void sim_sync(void);        // sim_now from the clock; timed chip events
void sim_idle(void);        // the adapter has returned to idle
int sim_fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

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

extern struct chip chip;

enum chip_action { ACT_NONE, ACT_WRITE, ACT_ERASE, ACT_LOCK };
struct chip_event {
    enum chip_action action;
    WORD addr;
    BYTE old, value; // ACT_WRITE: the cell before and after
};

void chip_erase_all(void); // erased and unlocked, as from the factory
const struct sim_part *chip_part(void); // what sits in the socket
WORD chip_size(void);                   // its code memory in bytes
void chip_power_on(void);  // pins low, counter 0, not busy
void chip_set_rst(int volts);
void chip_set_mode(BYTE code);
void chip_set_xtal1(int level);
struct chip_event chip_set_prog(int level, BYTE p1);
int chip_drives(BYTE *p1); // 1 while the chip drives P1, with the byte
void chip_time(TICKS now); // BUSY ends on time
int is_write_mode(BYTE code);
int is_read_mode(BYTE code);
int is_mode(BYTE code);

// --- adapter.cpp -------------------------------------------------------------
enum driver { DRV_NONE, DRV_PC, DRV_CHIP };

struct adapter {
    BYTE data;    // data register: what the PC drives
    BYTE control; // control register
    BYTE latch;   // function latch
    BYTE lines;   // level of the data lines
    enum driver driver;
};

extern struct adapter adapter;

void adapter_power_on(void);
void adapter_out_data(BYTE v);
void adapter_out_control(BYTE v);
BYTE adapter_in_data(void);
int latch_rst(BYTE latch); // RST volts for a latch value

// --- checker.cpp -------------------------------------------------------------
void check_start(void);
void check_latch(BYTE latch, int rst);
void check_rst(int old_volts, int volts);
void check_prog_fall(void);
void check_prog_rise(void);
void check_xtal1_rise(void);
void check_counter_reset(void); // RST rose from 0 V
void check_lines_changed(void);
void check_read(void);
void check_write(const struct chip_event *e);
void findings_clear(void);

// --- pulse.cpp: the platform's pulse hooks ----------------------------------
enum { MAX_STRETCH = 64 };

struct stretch {
    int n;
    unsigned long pulse[MAX_STRETCH]; // PROG pulses, 1 = the first since the start
    TICKS ticks[MAX_STRETCH];         // taken away just after it fell
};

void pulse_start(int virtual_clock, const struct stretch *s);
void pulse_stretch(unsigned long n); // PROG pulse n has just fallen
// The port's pulse hooks (port_ops.pulse_begin, pulse_end).
void pulse_hook_begin(BIGINT ticks);
int pulse_hook_end(void);

// --- trace.cpp ---------------------------------------------------------------
int trace_open(const char *path, int keep);
void trace_access(char rw, char reg, BYTE value);
void trace_finding(TICKS tick, const char *text);
void trace_close(void);

// --- vcd.cpp -----------------------------------------------------------------
int vcd_open(const char *path);
void vcd_sample(TICKS tick); // records the lines as they are now
void vcd_close(TICKS tick);

// --- settings.cpp ------------------------------------------------------------
// The part named by s (any case, "AT" optional; 0 or "" the default).
int parse_part(const char *s, const struct sim_part **p);
// Stuck cells at addresses 0 to size - 1.
int parse_fault(const char *s, WORD size, struct fault *f);
int parse_ports(const char *s, int *lpt1, int *lpt2);
int parse_stretch(const char *s, struct stretch *st);

// --- ports.cpp ---------------------------------------------------------------
void ports_set(int lpt1, int lpt2);

// --- chipfile.cpp ------------------------------------------------------------
// Locks the chip named by path for this bench, loads it (an erased chip
// when there is no file) and makes sure that it can be saved. 0, or -1
// with sim_error() and no lock held.
int chipfile_open(const char *path);
int chipfile_save(void);
void chipfile_close(void); // gives up the lock; safe without one

#endif
