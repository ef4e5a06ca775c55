// The system calls behind ppdev.cpp.
#include "ppdev.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

int pp_open(const char *node)
{
    int fd;
    do {
        fd = open(node, O_RDWR | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int pp_ioctl(int fd, unsigned long req, void *arg)
{
    int r;
    do {
        r = ioctl(fd, req, arg); // PPCLAIM may sleep until the port is free
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : 0;
}

int pp_close(int fd)
{
    return close(fd); // never repeated: Linux has closed fd even on EINTR
}

int pp_read(const char *path, char *buf, int size)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n;
    do {
        n = read(fd, buf, (size_t)size - 1);
    } while (n < 0 && errno == EINTR);
    int err = errno;
    int closed = close(fd);
    if (n >= 0 && closed != 0) {
        err = errno;
        n = -1;
    }
    if (n < 0) {
        errno = err;
        return -1;
    }
    buf[n] = 0;
    return (int)n;
}
