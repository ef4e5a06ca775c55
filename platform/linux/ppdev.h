// Parallel ports through the Linux ppdev driver: the few system calls that
// ppdev.cpp makes. ppdev_sys.cpp makes them for real; tests link a fake of
// it instead.
#ifndef CHIPBURN_PPDEV_H
#define CHIPBURN_PPDEV_H

// open(node, O_RDWR | O_NOCTTY): a descriptor, or -1 with errno set.
int pp_open(const char *node);
// ioctl(fd, req, arg): 0, or -1 with errno set.
int pp_ioctl(int fd, unsigned long req, void *arg);
// close(fd): 0, or -1 with errno set.
int pp_close(int fd);
// Reads a small text file (a /proc entry) into buf, NUL-terminated: its
// length, or -1 with errno set.
int pp_read(const char *path, char *buf, int size);

// Releases and closes the port that lpt_base claimed, if any. Runs at exit.
void lpt_release(void);

#endif
