// SPDX-License-Identifier: GPL-2.0-or-later
/* Holds a parallel port through ppdev the way a program that takes no lock
 * on the node would: opens it, claims it, says "held" on stdout and keeps
 * it until it is killed. With -x it asks for the port exclusively
 * (PPEXCL) and releases it after the claim: the port is free, but no other
 * driver may register on it until ppholder ends.
 * Usage: ppholder [-x] /dev/parport0 */
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdio.h>
#include <string.h>
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    int excl = argc == 3 && strcmp(argv[1], "-x") == 0;
    if (argc != 2 + excl) {
        fprintf(stderr, "usage: ppholder [-x] NODE\n");
        return 2;
    }
    const char *node = argv[1 + excl];
    int fd = open(node, O_RDWR);
    if (fd < 0 || (excl && ioctl(fd, PPEXCL) != 0) || ioctl(fd, PPCLAIM) != 0 ||
        (excl && ioctl(fd, PPRELEASE) != 0)) {
        fprintf(stderr, "ppholder: %s: %s\n", node, strerror(errno));
        return 1;
    }
    if (printf("held\n") < 0 || fflush(stdout) != 0)
        return 1;
    for (;;)
        pause();
}
