// SPDX-License-Identifier: GPL-2.0-or-later
// Parallel ports on Linux through the ppdev driver: LPT1 is /dev/parport0,
// LPT2 /dev/parport1, and a name with a '/' is the path of a ppdev node
// (/dev/parport3). No root is needed, only access to the node (group lp).
//
// The port is opened and claimed at port selection and held for the whole
// run; it is released and closed at exit, which every way out passes
// through. Should the process die some other way, closing the file gives
// the claim back as well. PPEXCL is not asked for: it fails whenever the
// lp driver is loaded.
//
// Nothing may wait inside PPCLAIM for long: while it sleeps, ppdev holds
// its one driver-wide lock, and every ppdev access of every other program,
// another chipburn in the middle of P among them, sleeps until it returns.
// So a run first takes an exclusive flock on the node, without waiting (a
// second chipburn on the port stops there, having made no ioctl), then
// looks whether some other driver holds the port, and only then claims it,
// with the claim's wait bounded for what is left (a print job starting at
// that moment).
//
// The core writes PC register values; reg_io turns them into ppdev calls.
// A failing call never stops an operation (the operations detect nothing
// and run to their end): the first failure is kept, with a count, and
// port_report tells it after the command.
#include "../platform.h"
#include "ppdev.h"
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

static int pfd = -1;                          // claimed port, -1: none
static const char *pnode = "porta parallela"; // its device node
static WORD pbase;                            // address naming the data register
static int pdir = DIR_UNSET;                  // direction last set
static int nfail;                             // failed accesses not yet reported
static const char *fail_what;                 // the first of them
static int fail_err;

static void failed(const char *what, int err)
{
    if (nfail++ == 0) {
        fail_what = what;
        fail_err = err;
    }
}

// One ioctl on the claimed port; 0, or -1 after recording the failure.
static int call(unsigned long req, const char *what, void *arg)
{
    if (pfd < 0) {
        failed(what, EBADF);
        return -1;
    }
    int r = pp_ioctl(pfd, req, arg);
    if (r != 0)
        failed(what, errno);
    return r;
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
// One access: a write of value, or, when got is given, a read into *got.
static void reg_io(WORD port, BYTE value, BYTE *got)
{
    if (port == pbase && got) {
        unsigned char d = 0xFF; // what open lines read
        if (call(PPRDATA, "PPRDATA", &d) != 0)
            d = 0xFF;
        *got = d;
    } else if (port == pbase) {
        unsigned char d = value;
        call(PPWDATA, "PPWDATA", &d);
    } else if (port == pbase + 2 && !got) {
        int dir = (value & C_READ) ? 1 : 0;
        if (dir != pdir && call(PPDATADIR, "PPDATADIR", &dir) == 0)
            pdir = dir; // not set: tried again at the next write
        unsigned char c = value & OUT_LINES;
        call(PPWCONTROL, "PPWCONTROL", &c);
    } else {
        failed(got ? "inp" : "outp", ENXIO); // no such register
        if (got)
            *got = 0xFF;
    }
}

void outp(WORD port, BYTE value)
{
    reg_io(port, value, 0);
}

BYTE inp(WORD port)
{
    BYTE d;
    reg_io(port, 0, &d);
    return d;
}

void port_report(void)
{
    if (nfail == 0)
        return;
    fflush(stdout); // the screen first, then the error
    fprintf(stderr, "%s: errore della porta: %s: %s (%d accessi non riusciti)\n",
            pnode, fail_what, strerror(fail_err), nfail);
    nfail = 0;
}

// The node is there but the port cannot be had: say why and how to mend
// it, and end the run. Nothing has been installed yet.
[[noreturn]] static void unusable(const char *node, int err)
{
    fflush(stdout);
    fprintf(stderr,
            "Impossibile usare %s: %s (rimedio: sudo usermod -aG lp $USER e un nuovo "
            "accesso; sudo modprobe ppdev)\n",
            node, strerror(err));
    sys_exit(255);
}

static void tell(const char *what, int err)
{
    fflush(stdout);
    fprintf(stderr, "%s: %s: %s\n", pnode, what, strerror(err));
}

// Another program, or another driver, has the port: the run ends before
// anything is driven. pid names the holder when it is known, 0 otherwise.
[[noreturn]] static void in_use(const char *node, long pid)
{
    fflush(stdout);
    if (pid > 0)
        fprintf(stderr, "La porta %s e' in uso da un altro programma (PID %ld).\n", node, pid);
    else
        fprintf(stderr, "La porta %s e' in uso da un altro programma.\n", node);
    sys_exit(255);
}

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

// There is no such node: says which driver would make it. The caller then
// says that the port does not exist.
static void no_node(const char *node)
{
    int n = number_in(node);
    fflush(stdout);
    if (n >= 0 && kernel_has(n))
        fprintf(stderr, "%s non esiste: manca il driver ppdev (rimedio: sudo modprobe ppdev)\n",
                node);
    else if (n > 0 && kernel_has(0))
        fprintf(stderr, "%s non esiste: il kernel non ha la porta parport%d.\n", node, n);
    else
        fprintf(stderr,
                "%s non esiste: nessun driver della porta parallela (rimedio: sudo modprobe "
                "parport_pc ppdev)\n",
                node);
}

// The file is there but is no parallel port: the run ends.
[[noreturn]] static void not_a_port(const char *node)
{
    fflush(stdout);
    fprintf(stderr, "Impossibile usare %s: non e' una porta parallela (dispositivo ppdev).\n", node);
    sys_exit(255);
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

// The node of parport n is open as fd: takes the lock and the port, or
// ends the run (status 255 with its reason, 128 + n after stop signal n).
// 0 when no port is behind the node.
static int take(int n, int fd, const char *node)
{
    int err = 0;
    int busy = 0; // the lock or the port is someone else's
    long holder = 0;
    int sig = 0;
    if (pp_lock(fd) != 0) {
        err = errno;
        busy = err == EWOULDBLOCK;
        if (busy)
            holder = pp_lock_holder(fd);
    } else if (held_by_driver(n)) {
        busy = 1;
    } else if (pp_claim(fd, CLAIM_WAIT_MS, &sig) == 0) {
        return 1;
    } else {
        err = errno;
        busy = err == ETIMEDOUT;
        // ppdev cannot add itself to a port that another driver holds
        // exclusively: ENXIO, as for a port that is gone.
        if (err == ENXIO && kernel_has(n))
            busy = 1;
    }
    if (pp_close(fd) != 0) // gives back the lock, and a claim still waiting
        tell("close", errno);
    if (busy)
        in_use(node, holder);
    if (err == EINTR && sig)
        sys_exit(128 + sig); // nothing installed, nothing driven
    if (absent(err))
        return 0;
    unusable(node, err);
}

// Opens and claims the port whose node is node: its base address, 0 when
// there is none. What the file is, is looked at before it is opened (an
// open of another device may do something), and again on what was opened.
static WORD open_port(const char *node)
{
    lpt_release(); // a port already held is given back first
    int n = -1;
    int kind = pp_kind(node, -1, &n);
    if (kind < 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            no_node(node);
            return 0;
        }
        unusable(node, err);
    }
    if (kind != PP_PORT)
        not_a_port(node);
    int fd = pp_open(node);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT)
            no_node(node);
        if (absent(err))
            return 0;
        unusable(node, err);
    }
    pnode = node;
    int m = -1;
    if (pp_kind(node, fd, &m) != PP_PORT || m != n) { // replaced in between
        if (pp_close(fd) != 0)
            tell("close", errno);
        not_a_port(node);
    }
    if (!take(n, fd, node))
        return 0;
    // If the handler cannot be registered, closing at exit still releases.
    static int at_exit;
    if (!at_exit && atexit(lpt_release) == 0)
        at_exit = 1;
    pfd = fd;
    pdir = DIR_UNSET;
    nfail = 0;
    pbase = base_addr(n);
    return pbase;
}

WORD lpt_base(int n)
{
    if (n != 1 && n != 2)
        return 0;
    return open_port(NODES[n - 1]);
}

int lpt_named(const char *arg, WORD *base)
{
    if (!strchr(arg, '/'))
        return 0; // a port number: LPT2, 2
    *base = open_port(arg);
    return 1;
}

void lpt_release(void)
{
    if (pfd < 0)
        return;
    int fd = pfd;
    pfd = -1;
    if (pp_ioctl(fd, PPRELEASE, 0) != 0)
        tell("PPRELEASE", errno);
    if (pp_close(fd) != 0)
        tell("close", errno);
}
