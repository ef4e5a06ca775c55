// The chip's file: the 2048 code bytes, then one lock byte (bit 0 lock
// bit 1, bit 1 lock bit 2). No file is an erased, unlocked chip. The file
// is replaced whole: written to a temporary file beside it, then renamed.
#include "sim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FILE_SIZE = CODE_SIZE + 1 };

int chipfile_load(const char *path)
{
    chip_erase_all();
    int fd = open(path, O_RDONLY);
    if (fd < 0 && errno == ENOENT)
        return 0;
    if (fd < 0)
        return bench_fail("CHIPBURN_SIM_CHIP: cannot read %s: %s", path, strerror(errno));
    BYTE buf[FILE_SIZE + 1];
    size_t got = 0;
    int err = 0;
    while (got < sizeof buf) {
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    if (close(fd) != 0 && !err)
        err = errno;
    if (err)
        return bench_fail("CHIPBURN_SIM_CHIP: cannot read %s: %s", path, strerror(err));
    if (got > FILE_SIZE)
        return bench_fail("CHIPBURN_SIM_CHIP: %s is longer than a chip file (%d bytes)", path,
                          FILE_SIZE);
    if (got != FILE_SIZE)
        return bench_fail("CHIPBURN_SIM_CHIP: %s has %zu bytes, a chip file has %d", path, got,
                          FILE_SIZE);
    memcpy(chip.code, buf, CODE_SIZE);
    chip.lock = buf[CODE_SIZE] & (LOCK_LB1 | LOCK_LB2);
    return 0;
}

static void temp_name(const char *path, char *buf, size_t n)
{
    snprintf(buf, n, "%s.tmp%ld", path, (long)getpid());
}

static int write_all(int fd, const BYTE *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -1;
        p += w;
        n -= (size_t)w;
    }
    return 0;
}

// Whether a file can be made beside the chip's file.
int chipfile_check_writable(const char *path)
{
    char tmp[4096];
    temp_name(path, tmp, sizeof tmp);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return bench_fail("CHIPBURN_SIM_CHIP: cannot save %s: %s", path, strerror(errno));
    int err = close(fd) != 0 ? errno : 0;
    if (unlink(tmp) != 0 && !err)
        err = errno;
    if (err)
        return bench_fail("CHIPBURN_SIM_CHIP: cannot save %s: %s", path, strerror(err));
    return 0;
}

int chipfile_save(const char *path)
{
    char tmp[4096];
    temp_name(path, tmp, sizeof tmp);
    BYTE buf[FILE_SIZE];
    memcpy(buf, chip.code, CODE_SIZE);
    buf[CODE_SIZE] = chip.lock;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return bench_fail("cannot save the chip to %s: %s", path, strerror(errno));
    int err = 0;
    if (write_all(fd, buf, sizeof buf) != 0 || fsync(fd) != 0)
        err = errno ? errno : EIO;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(tmp, path) != 0)
        err = errno;
    if (err) {
        // The chip's file stays as it was.
        const char *left = unlink(tmp) != 0 && errno != ENOENT ? " (temporary file left behind)" : "";
        return bench_fail("cannot save the chip to %s: %s%s", path, strerror(err), left);
    }
    chip.dirty = 0;
    return 0;
}
