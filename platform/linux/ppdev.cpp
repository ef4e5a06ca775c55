// SPDX-License-Identifier: GPL-2.0-or-later
// Parallel ports on Linux through the ppdev driver: LPT1 is /dev/parport0,
// LPT2 /dev/parport1, and a name with a '/' is the path of a ppdev node
// (/dev/parport3). No root is needed, only access to the node (group lp).
//
// The port is opened and claimed when it is chosen and held until it is
// closed; what is still held at exit is released then (the driver keeps a
// list of the ports it holds for that alone), which every way out passes
// through. Should the process die some other way, closing the file
// gives the claim back as well. PPEXCL is not asked for: it fails whenever
// the lp driver is loaded.
//
// Nothing may wait inside PPCLAIM for long: while it sleeps, ppdev holds
// its one driver-wide lock, and every ppdev access of every other program,
// another chipburn in the middle of P among them, sleeps until it returns.
// So an open first takes an exclusive flock on the node, without waiting
// (a second chipburn on the port stops there, having made no ioctl), then
// looks whether some other driver holds the port, and only then claims it,
// with the claim's wait bounded for what is left (a print job starting at
// that moment).
//
// The core writes PC register values; the port's operations turn them into
// ppdev calls. A failing call never stops an operation (the operations
// detect nothing and run to their end): the first failure is kept, with a
// count, for the front end to tell after the command. Nothing here prints.
#include "../platform.h"
#include "monotonic.h"
#include "ppdev.h"
#include "realtime.h"
#include "../../adapter/adapter.h"

#include <errno.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    OUT_LINES = C_XTAL1 | C_LATCH | C_PROG | C_IDLE, // the four output lines
    DIR_UNSET = -1, // no direction set since the claim
    // How long PPCLAIM may wait for a port that some other driver has just
    // taken. Every other ppdev user waits as long, so it is short; a print
    // job lasts longer anyway.
    CLAIM_WAIT_MS = 300
};

static const char *const NODES[2] = { "/dev/parport0", "/dev/parport1" };
static const WORD PC_BASE[2] = { 0x378, 0x278 }; // the usual LPT1, LPT2

// One claimed port: the port's priv, from its open to its close.
struct ppdev {
    struct ppdev *next;    // the other ports held, for the exit handler
    int fd;                // claimed port, -1: none (closed)
    const char *node;      // its device node, the caller's (see ppdev_open)
    int dir;               // direction last set
    struct port_fault fault; // failed accesses not yet told
    struct rt_pulse guard;
};

static void failed(struct ppdev *d, const char *what, int err)
{
    if (d->fault.count++ == 0) {
        d->fault.what = what;
        d->fault.err = err;
    }
}

// One ioctl on the claimed port; 0, or -1 after recording the failure.
static int call(struct ppdev *d, unsigned long req, const char *what, void *arg)
{
    if (d->fd < 0) {
        failed(d, what, EBADF);
        return -1;
    }
    int r = pp_ioctl(d->fd, req, arg);
    if (r != 0)
        failed(d, what, errno);
    return r;
}

static struct ppdev *state(struct port *p)
{
    return (struct ppdev *)p->priv;
}

// The registers and their ioctls:
//   data register, write   PPWDATA
//   data register, read    PPRDATA (the lines must be inputs: bit 5 set)
//   control bits 0-3       PPWCONTROL, raw: the kernel puts them in the
//                          register as they are; the port itself inverts
//                          Strobe, Auto Feed and Select In on the wire
//   control bit 5          PPDATADIR, both ways (PPWCONTROL with bit 5
//                          could only turn the lines to input); the
//                          kernel writes the register for it, so a
//                          change of direction is two writes on the bus
//   control bit 4          never asked for: it enables the port's
//                          interrupt, which PPCLAIM turns on by itself and
//                          the kernel keeps in every write (no line moves)
// Bits 6 and 7 are not used, nor is the status register.
static void write_data(struct port *p, BYTE value)
{
    unsigned char v = value;
    call(state(p), PPWDATA, "PPWDATA", &v);
}

static void write_control(struct port *p, BYTE value)
{
    struct ppdev *d = state(p);
    int dir = (value & C_READ) ? 1 : 0;
    if (dir != d->dir && call(d, PPDATADIR, "PPDATADIR", &dir) == 0)
        d->dir = dir; // not set: tried again at the next write
    unsigned char c = value & OUT_LINES;
    call(d, PPWCONTROL, "PPWCONTROL", &c);
}

static BYTE read_data(struct port *p)
{
    unsigned char v = 0xFF; // what open lines read
    if (call(state(p), PPRDATA, "PPRDATA", &v) != 0)
        v = 0xFF;
    return v;
}

// The real clock; the pulse guard's set-up takes milliseconds, so it is
// made before the adapter is first driven.
static BIGINT clock(struct port *)
{
    return mono_ticks();
}

static void clock_start(struct port *)
{
    rt_prepare();
}

static void clock_stop(struct port *)
{
}

static void pulse_begin(struct port *p, BIGINT ticks)
{
    rt_pulse_begin(&state(p)->guard, ticks);
}

static int pulse_end(struct port *p)
{
    return rt_pulse_end(&state(p)->guard);
}

static int faults(struct port *p, struct port_fault *f)
{
    struct ppdev *d = state(p);
    *f = d->fault;
    f->port = d->node;
    d->fault.count = 0;
    return f->count;
}

// Releases and closes d's port, if it is still held: the steps that
// failed, the first in *f.
static int release(struct ppdev *d, struct port_fault *f)
{
    f->count = 0;
    f->port = d->node;
    if (d->fd < 0)
        return 0;
    int fd = d->fd;
    d->fd = -1;
    if (pp_ioctl(fd, PPRELEASE, 0) != 0 && f->count++ == 0) {
        f->what = "PPRELEASE";
        f->err = errno;
    }
    if (pp_close(fd) != 0 && f->count++ == 0) {
        f->what = "close";
        f->err = errno;
    }
    return f->count;
}

// The ports held now, for the exit handler alone: what a way out of the
// run that never reaches port_close would leave claimed.
static struct ppdev *held;

static void release_at_exit(void)
{
    for (struct ppdev *d = held; d; d = d->next) {
        struct port_fault f;
        (void)release(d, &f); // too late to tell anyone
    }
}

static int close_port(struct port *p, struct port_fault *f)
{
    struct ppdev *d = state(p);
    int n = release(d, f);
    for (struct ppdev **at = &held; *at; at = &(*at)->next) {
        if (*at == d) {
            *at = d->next;
            break;
        }
    }
    free(d);
    return n;
}

static const struct port_ops PPDEV_OPS = {
    "ppdev", write_data, write_control, read_data, clock, clock_start, clock_stop,
    pulse_begin, pulse_end, faults, close_port,
    0, 0, 0, 0, // its accesses happen as they are made
};

// No node, or no port behind it.
static int absent(int err)
{
    return err == ENOENT || err == ENXIO || err == ENODEV;
}

// Whether the kernel has parport n: its /proc entry is there.
static int kernel_has(int n)
{
    char path[64];
    char text[64];
    snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%d/base-addr", n);
    return pp_read(path, text, sizeof text) > 0;
}

// The number N of a name that ends in "parportN", or -1.
static int number_in(const char *node)
{
    const char *base = strrchr(node, '/');
    base = base ? base + 1 : node;
    if (strncmp(base, "parport", 7) != 0 || base[7] < '0' || base[7] > '9')
        return -1;
    char *end;
    long n = strtol(base + 7, &end, 10);
    return *end == 0 && n < 256 ? (int)n : -1;
}

// There is no such node: which driver would make it.
static int no_node(const char *node, struct port_error *e)
{
    int n = number_in(node);
    if (n >= 0 && kernel_has(n))
        e->why = PORT_NO_PPDEV;
    else if (n > 0 && kernel_has(0))
        e->why = PORT_NO_KERNEL;
    else
        e->why = PORT_NO_DRIVER;
    e->number = n;
    return CB_PORT_MISSING;
}

// The I/O address the kernel gives for parport n: the first number of
// /proc/sys/dev/parport/parportN/base-addr ("888\t1912"). Under ppdev the
// address only names the registers, so a port without a 16-bit one (a USB
// adapter, a memory-mapped port) is named by the usual PC address.
static WORD base_addr(int n)
{
    char path[64];
    char text[64];
    snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%d/base-addr", n);
    if (pp_read(path, text, sizeof text) > 0) {
        char *end;
        unsigned long a = strtoul(text, &end, 10);
        if (end != text && a > 0 && a <= 0xFFFD) // the control register at + 2
            return (WORD)a;
    }
    return n < 2 ? PC_BASE[n] : 0x3BC;
}

// Whether a driver holds parport n now: the kernel names the holder in
// /proc/sys/dev/parport/parportN/devices/active ("lp0", "ppdev0"), and
// "none" while the port is free. Not readable: nothing known.
static int held_by_driver(int n)
{
    char path[64];
    char text[64];
    snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%d/devices/active", n);
    if (pp_read(path, text, sizeof text) <= 0)
        return 0;
    text[strcspn(text, "\n")] = 0;
    return strcmp(text, "none") != 0;
}

// The node of parport n is open as fd: takes the lock and the port, CB_OK;
// or gives the file back and says why not.
static int take(int n, int fd, struct port_error *e)
{
    int err = 0;
    int busy = 0; // the lock or the port is someone else's
    int sig = 0;
    if (pp_lock(fd) != 0) {
        err = errno;
        busy = err == EWOULDBLOCK;
        if (busy)
            e->pid = pp_lock_holder(fd);
    } else if (held_by_driver(n)) {
        busy = 1;
    } else if (pp_claim(fd, CLAIM_WAIT_MS, &sig) == 0) {
        return CB_OK;
    } else {
        err = errno;
        busy = err == ETIMEDOUT;
        // ppdev cannot add itself to a port that another driver holds
        // exclusively: ENXIO, as for a port that is gone.
        if (err == ENXIO && kernel_has(n))
            busy = 1;
    }
    if (pp_close(fd) != 0) // gives back the lock, and a claim still waiting
        e->close_err = errno;
    if (busy)
        return CB_PORT_BUSY;
    if (err == EINTR && sig) {
        e->sig = sig; // nothing installed, nothing driven
        return CB_SIGNAL;
    }
    if (absent(err)) {
        e->why = PORT_ABSENT;
        return CB_PORT_MISSING;
    }
    e->err = err;
    return CB_PORT_DENIED;
}

int ppdev_open(struct port *p, const char *node, struct port_error *e)
{
    memset(e, 0, sizeof *e);
    e->name = node;
    p->ops = 0;
    // What the file is, is looked at before it is opened (an open of
    // another device may do something), and again on what was opened.
    int n = -1;
    int kind = pp_kind(node, -1, &n);
    if (kind < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return no_node(node, e);
        e->err = err;
        return CB_PORT_DENIED;
    }
    if (kind != PP_PORT)
        return CB_PORT_NOT_PORT;
    int fd = pp_open(node);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT)
            return no_node(node, e);
        if (absent(err)) {
            e->why = PORT_ABSENT;
            return CB_PORT_MISSING;
        }
        e->err = err;
        return CB_PORT_DENIED;
    }
    int m = -1;
    if (pp_kind(node, fd, &m) != PP_PORT || m != n) { // replaced in between
        if (pp_close(fd) != 0)
            e->close_err = errno;
        return CB_PORT_NOT_PORT;
    }
    int r = take(n, fd, e);
    if (r != CB_OK)
        return r;
    struct ppdev *d = (struct ppdev *)calloc(1, sizeof *d);
    if (!d) {
        struct ppdev gone;
        gone.fd = fd;
        struct port_fault f;
        (void)release(&gone, &f);
        e->err = ENOMEM;
        return CB_PORT_DENIED;
    }
    d->fd = fd;
    // If the handler cannot be registered, closing at exit still releases.
    static int at_exit;
    if (!at_exit && atexit(release_at_exit) == 0)
        at_exit = 1;
    d->next = held;
    held = d;
    d->node = node;
    d->dir = DIR_UNSET;
    p->ops = &PPDEV_OPS;
    p->priv = d;
    p->pdata = base_addr(n);
    p->pctrl = (WORD)(p->pdata + 2);
    p->tcount = 0;
    return CB_OK;
}

int ppdev_open_lpt(struct port *p, int n, struct port_error *e)
{
    if (n != 1 && n != 2) {
        memset(e, 0, sizeof *e);
        e->why = PORT_ABSENT;
        return CB_PORT_MISSING;
    }
    return ppdev_open(p, NODES[n - 1], e);
}
