// SPDX-License-Identifier: GPL-2.0-or-later
// Parallel ports through the Linux ppdev driver: the few system calls that
// ppdev.cpp makes. ppdev_sys.cpp makes them for real; tests link a fake of
// it instead. None of them prints.
#ifndef CHIPBURN_PPDEV_H
#define CHIPBURN_PPDEV_H

// What a file is: stat(node), or with fd >= 0 fstat(fd). PP_PORT is a
// ppdev node (a character device of major PP_MAJOR), *n its port number
// (parportN); PP_OTHER anything else (a file, a FIFO, another device).
// -1 with errno set when the file cannot be looked at.
enum { PP_PORT, PP_OTHER };
int pp_kind(const char *node, int fd, int *n);
// open(node, O_RDWR | O_NOCTTY): a descriptor, or -1 with errno set.
int pp_open(const char *node);
// flock(fd, LOCK_EX | LOCK_NB): 0, or -1 with errno set; EWOULDBLOCK when
// another open file of the node holds the lock.
int pp_lock(int fd);
// The process holding the flock lock on fd's node, as /proc/locks names
// it: its PID, or 0 when that is not known.
long pp_lock_holder(int fd);
// ioctl(fd, PPCLAIM, 0), waiting for the port at most ms milliseconds and
// only until SIGTERM, SIGHUP or SIGINT arrives (one that was ignored stays
// ignored): 0, or -1 with errno set, ETIMEDOUT when the time ran out, EINTR
// with the signal's number in *sig when a stop signal ended the wait.
int pp_claim(int fd, int ms, int *sig);
// ioctl(fd, req, arg): 0, or -1 with errno set.
int pp_ioctl(int fd, unsigned long req, void *arg);
// close(fd): 0, or -1 with errno set.
int pp_close(int fd);
// Reads a small text file (a /proc entry) into buf, NUL-terminated: its
// length, or -1 with errno set.
int pp_read(const char *path, char *buf, int size);

// --- the port (ppdev.cpp) -----------------------------------------------------
struct port;
struct port_error;
// Opens and claims the ppdev node `node` into *p: CB_OK, or why not
// (CB_PORT_*, *e saying more; p stays closed). Held until port_close or the
// end of the process (an exit handler releases what is still held). node is
// kept, not copied: it names the port in faults until the close returns.
int ppdev_open(struct port *p, const char *node, struct port_error *e);
// LPT1 (/dev/parport0) or LPT2 (/dev/parport1): the same.
int ppdev_open_lpt(struct port *p, int n, struct port_error *e);

#endif
