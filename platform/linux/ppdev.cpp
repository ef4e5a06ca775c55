// Parallel ports on Linux through the ppdev driver: LPT1 is /dev/parport0,
// LPT2 /dev/parport1. No root is needed, only access to the node (group lp).
//
// The port is opened and claimed at port selection and held for the whole
// run; it is released and closed at exit, which every way out passes
// through. Should the process die some other way, closing the file gives
// the claim back as well. PPEXCL is not asked for: it fails whenever the
// lp driver is loaded.
//
// The core writes PC register values; reg_io turns them into ppdev calls.
// A failing call never stops an operation (the operations detect nothing
// and run to their end): the first failure is kept, with a count, and
// port_report tells it after the command.
#include "../platform.h"
#include "ppdev.h"

#include <errno.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    CTRL_LINES = 0x0F,   // Strobe, Auto Feed, Initialize, Select In
    CTRL_REVERSE = 0x20, // direction: 1 = data lines are inputs
    DIR_UNSET = -1       // no direction set since the claim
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
//                          could only turn the lines to input)
//   control bit 4          never set: it enables the port's interrupt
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
        int dir = (value & CTRL_REVERSE) ? 1 : 0;
        if (dir != pdir && call(PPDATADIR, "PPDATADIR", &dir) == 0)
            pdir = dir; // not set: tried again at the next write
        unsigned char c = value & CTRL_LINES;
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

// No node, or no port behind it.
static int absent(int err)
{
    return err == ENOENT || err == ENXIO || err == ENODEV;
}

// The I/O address the kernel gives for the port: the first number of
// /proc/sys/dev/parport/parportN/base-addr ("888\t1912"). Under ppdev the
// address only names the registers, so a port without a 16-bit one (a USB
// adapter, a memory-mapped port) is named by the usual PC address.
static WORD base_addr(int n)
{
    char path[64];
    char text[64];
    snprintf(path, sizeof path, "/proc/sys/dev/parport/parport%d/base-addr", n - 1);
    if (pp_read(path, text, sizeof text) > 0) {
        char *end;
        unsigned long a = strtoul(text, &end, 10);
        if (end != text && a > 0 && a <= 0xFFFD) // the control register at + 2
            return (WORD)a;
    }
    return PC_BASE[n - 1];
}

WORD lpt_base(int n)
{
    if (n != 1 && n != 2)
        return 0;
    lpt_release(); // a port already held is given back first
    const char *node = NODES[n - 1];
    int fd = pp_open(node);
    if (fd < 0) {
        int err = errno;
        if (absent(err))
            return 0;
        unusable(node, err);
    }
    if (pp_ioctl(fd, PPCLAIM, 0) != 0) {
        int err = errno;
        pnode = node;
        if (pp_close(fd) != 0)
            tell("close", errno);
        if (absent(err))
            return 0;
        unusable(node, err);
    }
    // If the handler cannot be registered, closing at exit still releases.
    static int at_exit;
    if (!at_exit && atexit(lpt_release) == 0)
        at_exit = 1;
    pfd = fd;
    pnode = node;
    pdir = DIR_UNSET;
    nfail = 0;
    pbase = base_addr(n);
    return pbase;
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
