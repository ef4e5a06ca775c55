// SPDX-License-Identifier: GPL-2.0-or-later
// The simulator's interface (library chipburn_sim), for chipburn-sim and
// the tests: start the simulated bench with explicit settings, look at the
// chip, the lines, the checker's findings and the trace, and change the
// chip or its faults between two sequences. The simulator's own files share
// more through model.h, which nothing outside sim/ includes.
//
// A bench is also a port of the programmer handle (sim_open_port,
// bench_open_port: its registers, its clock, its pulse hooks), so a test
// links chipburn_core + chipburn_sim and drives the adapter through the
// core's primitives on a handle, or register by register through
// sim_outp/sim_inp.
//
// Each bench is a struct bench of its own (its chip and chip file, adapter,
// ports, clock, pulse hooks, checker, trace and VCD), so one process can
// drive several, one handle on each: bench_new makes one, bench_free puts
// it away, and the bench_* calls look at it. The sim_* calls without a
// bench act on the default bench, the one of the chipburn-sim program
// (started from the environment before main, see startup.cpp), which
// sim_start starts and sim_stop stops; it is the one bench that is not
// made by bench_new.
#ifndef CHIPBURN_SIM_SIM_H
#define CHIPBURN_SIM_SIM_H

#include "../platform/port.h"
#include "../platform/types.h"

#include <stddef.h>

// The AT89C2051's code memory, 0x000..0x7FF: the chip in the socket unless
// another part is chosen (sim_size() is the chip's). The bench is an
// independent model of the chips, written from their datasheets: it keeps
// its own sizes rather than the core's table of chips.
enum { CODE_SIZE = 2048 };

// What stands on the desk. A zeroed struct is a valid bench: both ports,
// the real clock, a chip kept only in memory, no fault, no trace, no VCD.
struct sim_settings {
    const char *chip;  // chip file (2049 bytes); 0: the chip lives in memory only
    const char *ports; // "1", "2", "12" or ""; 0 means "12"
    int virtual_clock; // 1: one tick per clock sample, no wall time
    const char *fault; // "nochip", "stuck=ADDR:VALUE[,ADDR:VALUE...]" or 0
    const char *trace; // trace file, or 0
    const char *vcd;   // Value Change Dump file, or 0
    int keep_trace;    // 1: keep the trace lines in memory too (sim_trace, bench_trace)
    const char *stretch; // "PULSE:TICKS[,PULSE:TICKS...]" (decimal) or 0
    const char *part;  // the chip in the socket: "AT89C1051", "AT89C2051" or
                       // "AT89C4051", any case, "AT" optional; 0: AT89C2051
};

// Fills *s from CHIPBURN_SIM_PART, _CHIP, _PORTS, _CLOCK, _FAULT, _STRETCH, _TRACE
// and _VCD (what chipburn-sim does before main). Without CHIPBURN_SIM_CHIP the
// chip file is the part's name in lower case with ".sim" (at89c2051.sim) in
// the working folder. Returns 0, or -1 with sim_error().
int sim_settings_from_env(struct sim_settings *s);

// Starts a new default bench (stopping a running one first): an erased,
// unlocked chip, or the one in the chip file; the adapter as at power-on;
// the clock at tick 0. Returns 0, or -1 with sim_error() and no bench
// running.
int sim_start(const struct sim_settings *s);
// Saves the chip file and gives up its lock, closes the trace and the VCD.
// Safe to call twice.
void sim_stop(void);
// Whether a save of the chip file failed during the last run, at idle or
// at sim_stop (each reported on stderr); until the next sim_start.
int sim_chip_lost(void);
// Why the last sim_start, sim_set_fault or chip save failed.
const char *sim_error(void);

// A new bench, as sim_start starts one, on the heap. 0 when it cannot be
// made, with the reason in err (size bytes; err may be 0 when size is 0).
struct bench;
struct bench *bench_new(const struct sim_settings *s, char *err, size_t size);
// What sim_stop does (the chip file saved, its lock given up, the trace and
// the VCD closed), then the bench freed. Nothing when b is 0.
void bench_free(struct bench *b);

// Replaces the fault setting ("nochip", "stuck=...", 0 or "" for none).
// Returns 0, or -1 with sim_error() and the faults unchanged.
int sim_set_fault(const char *fault);

// --- the ports --------------------------------------------------------------
// LPT1 at 0x378 and LPT2 at 0x278, each with a data register at its base
// and a control register at base + 2, where the settings have them.
// Opens LPTn (1 or 2) of the default bench (started with defaults if it
// never was) into *p: CB_OK, or CB_PORT_MISSING.
int sim_open_port(struct port *p, int n, struct port_error *e);
// The same on bench b: p->priv is then b.
int bench_open_port(struct bench *b, struct port *p, int n, struct port_error *e);
// One write or read of a register of the default bench, by its address;
// other addresses read 0xFF and take no writes. No clock sample is taken.
void sim_outp(WORD port, BYTE value);
BYTE sim_inp(WORD port);

// --- the chip ---------------------------------------------------------------
enum {
    LOCK_LB1 = 0x01, // lock bit 1: no further programming
    LOCK_LB2 = 0x02  // lock bit 2: code reads blocked (with bit 1: no verify either)
};

const char *sim_part(void); // the part in the socket: "AT89C2051"
WORD sim_size(void);         // its code memory in bytes: 1024, 2048 or 4096
BYTE *sim_code(void); // the sim_size() code bytes, to read or change
BYTE sim_lock(void);  // lock bits, LOCK_LB1 | LOCK_LB2
BYTE *bench_code(struct bench *b); // sim_code, sim_lock of bench b
BYTE bench_lock(const struct bench *b);
void sim_set_lock(BYTE bits);
WORD sim_address(void); // the chip's address counter, 0 to sim_size() - 1
int sim_rst(void);      // RST level in volts: 0, 5 or 12
BYTE sim_mode(void);    // mode pins P3.3 P3.4 P3.5 P3.7, bit 3 down to bit 0
int sim_busy(void);     // RDY/BSY shows busy
BYTE sim_latch(void);   // the function latch
BYTE sim_control(void); // the control register of the adapter's port
// Saves the chip file now (it is also saved when the adapter returns to
// idle and at sim_stop). Returns 0, or -1 with sim_error().
int sim_save(void);

// --- the clock --------------------------------------------------------------
// Ticks (1,193,182 Hz) since the bench started; never wraps.
unsigned long long sim_ticks(void);
// With the virtual clock, lets n ticks pass without a sample.
void sim_advance(unsigned long long n);
unsigned long long bench_ticks(struct bench *b); // the same on bench b
void bench_advance(struct bench *b, unsigned long long n);

// --- the datasheet checker --------------------------------------------------
enum finding_rule {
    RULE_MODE,        // undefined mode code latched with RST above 0 V
    RULE_PROG_MODE,   // PROG pulse outside a write mode at 12 V
    RULE_PROG_WIDTH,  // byte or lock-bit PROG pulse outside 1..110 us
    RULE_ERASE_WIDTH, // chip-erase PROG pulse under 10 ms
    RULE_DATA_SETUP,  // data lines changed under 1 us before PROG fell
    RULE_DATA_PROG,   // data lines changed while PROG was low
    RULE_DATA_HOLD,   // data lines changed under 1 us after PROG rose
    RULE_RST_SETUP,   // PROG fell under 10 us after RST reached 12 V
    RULE_WRITE_CYCLE, // XTAL1 pulse under 2.0 ms after a byte write
    RULE_READ_12V,    // read of the chip with RST at 12 V
    RULE_OVERWRITE,   // note: byte written over a cell that was not 0xFF
    RULE_PAST_END     // XTAL1 pulse past the part's last address
};

struct finding {
    unsigned long long tick; // when it was seen
    enum finding_rule rule;
    char text[112]; // as in the trace, after "<tick> ! "
};

int sim_nfindings(void);
const struct finding *sim_finding(int i); // 0 <= i < sim_nfindings()
int bench_nfindings(const struct bench *b); // the same on bench b
const struct finding *bench_finding(const struct bench *b, int i);

// --- the trace --------------------------------------------------------------
// With keep_trace: every line written to the trace so far ("<tick> W C 0D",
// "<tick> W D F7", "<tick> R D 1E", "<tick> ! text"), each ended by '\n'.
// Without it, "".
const char *sim_trace(void);
const char *bench_trace(const struct bench *b); // bench b's

// --- counts since sim_start -------------------------------------------------
struct sim_counts {
    unsigned long xtal1;   // XTAL1 pulses (rising edges)
    unsigned long prog;    // PROG pulses (falling edges)
    unsigned long latch;   // latch clocks (control bit 1 from 0 to 1)
    unsigned long writes;  // bytes written into the code memory
    unsigned long outs;    // port writes to the adapter's registers
    unsigned long ins;     // port reads from them
    unsigned long samples; // clock samples (tread)
};
const struct sim_counts *sim_counts(void);

#endif
