// SPDX-License-Identifier: GPL-2.0-or-later
/* Holds a parallel port through ppdev the way a program that takes no lock
 * on the node would: opens it, claims it, says "held" on stdout and keeps
 * it until it is killed. Usage: ppholder /dev/parport0 */
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdio.h>
#include <string.h>
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ppholder NODE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR);
    if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
        fprintf(stderr, "ppholder: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    if (printf("held\n") < 0 || fflush(stdout) != 0)
        return 1;
    for (;;)
        pause();
}
