// SPDX-License-Identifier: GPL-2.0-or-later
// The port behind a programmer handle: the adapter's two registers, the
// tick clock its waits are measured on, and the hooks around a programming
// pulse, as a table of operations that each kind of port fills in (ppdev
// on Linux, the simulated bench, the PC's own I/O ports under DOS, the
// tests' port log). The core drives the adapter through this table only,
// so one program can offer several kinds of port and choose one at run
// time; a port's state lives in the struct port and what its priv points
// to, never in a global.
#ifndef CHIPBURN_PORT_H
#define CHIPBURN_PORT_H

#include "result.h"
#include "types.h"

struct port;

// A port access that failed: which, and why (an errno value).
struct port_fault {
    const char *port; // the port's name (its device node), or 0
    const char *what; // "PPWDATA", ...
    int err;
    int count; // accesses that failed since the last look
};

// One step of the sequence a port runs for each byte of a replay
// (port_ops.replay).
enum port_step_op {
    PS_WAIT,    // ticks before the next step's access
    PS_READ,    // the data register into the run's byte of out[]
    PS_CONTROL  // value to the control register
};

struct port_step {
    int op; // PS_*
    BYTE value;
    BIGINT ticks;
};

struct port_ops {
    const char *kind; // "ppdev", "bench", "pc": for logs
    // The data register written and read (its lines must be inputs:
    // control bit 5), the control register written. None reports a
    // failure to its caller; a port that can fail keeps it for faults,
    // and a failed read gives 0xFF, what open lines read.
    void (*write_data)(struct port *p, BYTE value);
    void (*write_control)(struct port *p, BYTE value);
    BYTE (*read_data)(struct port *p);
    // The tick clock: one sample of a 32-bit count of TICK_HZ ticks a
    // second, wrapping about once an hour; only differences mean anything.
    // clock_start comes before the first sample (the PC reprograms its
    // timer), clock_stop after the last.
    BIGINT (*clock)(struct port *p);
    void (*clock_start)(struct port *p);
    void (*clock_stop)(struct port *p);
    // Around every PROG pulse of `ticks`: begin just before PROG falls, end
    // just after it rises. A port may make its own preemption unlikely in
    // between and measure the pulse; pulse_end returns 1 when a short pulse
    // (at most T_110US) was measured longer than that, else 0.
    void (*pulse_begin)(struct port *p, BIGINT ticks);
    int (*pulse_end)(struct port *p);
    // The accesses that failed since the last call: their count, with the
    // first one's name and errno in *f; 0 when none did.
    int (*faults)(struct port *p, struct port_fault *f);
    // Gives the port back (released, closed); the port is closed after.
    // The steps of that which failed: their count, the first one in *f.
    int (*close)(struct port *p, struct port_fault *f);

    // The rest is for a port whose accesses travel to a board that carries
    // them out and times them itself (the bridge): 0 in every other port,
    // whose accesses happen as they are made and whose waits spin on its
    // clock. Its clock counts the time of the work sent so far.
    // wait: ticks from the last access to the next, as one step.
    void (*wait)(struct port *p, BIGINT ticks);
    // pulse: the control register to a and, exactly ticks later, to b.
    void (*pulse)(struct port *p, BYTE a, BYTE b, BIGINT ticks);
    // replay: the n steps of s, count times over, the bytes their reads
    // give into out (count times as many as s has reads). got(ctx, done)
    // is called as the runs finish, out[0..done) in place, last with every
    // run that ran; non-zero asks to stop: no more runs go out (those on
    // their way still run). Returns once all that went out has run: 0, 1
    // when stopped, -1 when the port failed (faults says why; out is 0xFF
    // from where it failed, and got sees count).
    int (*replay)(struct port *p, const struct port_step *s, int n, BYTE *out, WORD count,
                  int (*got)(void *ctx, WORD done), void *ctx);
    // drain: returns once everything sent has run, its last waits too.
    void (*drain)(struct port *p);
};

struct port {
    const struct port_ops *ops; // 0 while no port is open
    void *priv;   // the port's own state
    WORD pdata;   // address of the data register: names the port
    WORD pctrl;   // address of the control register, pdata + 2
    BIGINT tcount; // the clock's last sample (tread writes it)
};

// Why a port could not be opened, beside its CB_PORT_* result.
enum port_why {
    PORT_ABSENT,     // the platform has no such port
    PORT_NO_PPDEV,   // the kernel has the port, but no ppdev node for it
    PORT_NO_KERNEL,  // the kernel has parport0 but not this one
    PORT_NO_DRIVER,  // no parallel-port driver at all
    PORT_BENCH_PATH, // the bench has only ports 1 and 2, no paths
    // The bridge's serial line (CB_PORT_DENIED and CB_PORT_NOT_PORT say
    // which kind of device they mean with PORT_SERIAL):
    PORT_SERIAL,        // a serial device, for a result of its own
    PORT_NO_SERIAL,     // no such serial device: no board plugged in
    PORT_NO_BRIDGE,     // a serial device, but no bridge firmware answers
    PORT_BRIDGE_VERSION // the firmware speaks another version (number)
};

struct port_error {
    int why;          // PORT_* for CB_PORT_MISSING
    int err;          // errno, for CB_PORT_DENIED
    long pid;         // CB_PORT_BUSY: the holder's process, 0 when unknown
    int sig;          // CB_SIGNAL: the signal
    int number;       // CB_PORT_MISSING: PORT_NO_KERNEL's N of parportN, or
                      // PORT_BRIDGE_VERSION's version
    const char *name; // the port as named (a device path), or 0
    int close_err;    // errno of a close that failed on the way, or 0
};

// Whether p has an open port.
BOOLEAN port_open(const struct port *p);
// Gives p's port back, if one is open; p is closed after. The steps of
// that which failed (a release, a close): their count, the first in *f.
int port_close(struct port *p, struct port_fault *f);
// The failed accesses since the last look (port_ops.faults): their count.
int port_faults(struct port *p, struct port_fault *f);

#endif
