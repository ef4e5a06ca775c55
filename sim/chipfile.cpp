// SPDX-License-Identifier: GPL-2.0-or-later
// The chip's file: the part's code bytes (1024, 2048 or 4096), then one
// lock byte (bit 0 lock bit 1, bit 1 lock bit 2). No file is an erased,
// unlocked chip; a file of another size is refused.
//
// A symbolic link is followed to the file it names (which need not exist
// yet): that file is the chip, and the link stays. One bench at a time
// has a chip: a bench holds an exclusive lock on <chip>.lock beside it for
// its whole run, and a second one is refused at start. The chip is saved
// through a new file beside it (an unpredictable name, created
// exclusively), which takes the old file's mode (and, for root, its owner
// and group), is synced and renamed over the chip; new files a dead run
// left behind are removed at the next start.
#include "model.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FILE_MAX = SIM_CODE_MAX + 1, PATH_SIZE = 4096 };

// The chip file's size for the part in the socket.
static size_t file_size(void)
{
    return (size_t)chip_size() + 1;
}

static const char LOCK_SUFFIX[] = ".lock";
static const char TEMP_SUFFIX[] = ".tmp"; // then mkstemp's six characters

static char target[PATH_SIZE];    // the chip's file, links followed
static char lock_path[PATH_SIZE]; // target + LOCK_SUFFIX
static int lock_fd = -1;

// Follows name's symbolic links to the file at the end (which need not
// exist). 0, or -1 on a loop or a name too long.
static int resolve(const char *name, char *out)
{
    char cur[PATH_SIZE];
    if (strlen(name) >= sizeof cur)
        return -1;
    strcpy(cur, name);
    for (int hops = 0; hops < 40; hops++) {
        struct stat ls;
        if (lstat(cur, &ls) != 0 || !S_ISLNK(ls.st_mode)) {
            strcpy(out, cur);
            return 0;
        }
        char link[PATH_SIZE];
        ssize_t len = readlink(cur, link, sizeof link - 1);
        if (len < 0)
            return -1;
        link[len] = 0;
        const char *slash = strrchr(cur, '/');
        int dirlen = link[0] != '/' && slash ? (int)(slash - cur) + 1 : 0;
        char next[PATH_SIZE];
        int n = snprintf(next, sizeof next, "%.*s%s", dirlen, cur, link);
        if (n < 0 || n >= (int)sizeof next)
            return -1;
        strcpy(cur, next);
    }
    return -1;
}

// The lock of the chip, held until chipfile_close. The lock file is
// removed by its holder at the end; a bench that locked a lock file that
// was removed meanwhile tries again with the new one.
static int take_lock(const char *path)
{
    for (int tries = 0; tries < 100; tries++) {
        int fd = open(lock_path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return sim_fail("CHIPBURN_SIM_CHIP: cannot lock %s (%s): %s", path, lock_path,
                              strerror(errno));
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd); // only opened
            if (err == EWOULDBLOCK)
                return sim_fail("CHIPBURN_SIM_CHIP: %s is in use by another chipburn-sim "
                                  "(it holds %s)",
                                  path, lock_path);
            return sim_fail("CHIPBURN_SIM_CHIP: cannot lock %s (%s): %s", path, lock_path,
                              strerror(err));
        }
        struct stat held, now;
        if (fstat(fd, &held) == 0 && lstat(lock_path, &now) == 0 && held.st_dev == now.st_dev &&
            held.st_ino == now.st_ino) {
            lock_fd = fd;
            return 0;
        }
        close(fd); // a lock file that its holder has just removed
    }
    return sim_fail("CHIPBURN_SIM_CHIP: cannot lock %s: %s keeps changing", path, lock_path);
}

// Whether name (in the chip's folder) is a new file of a save: the chip's
// name, TEMP_SUFFIX, then six letters or digits (or a process number, as
// earlier versions named it).
static int is_temp_name(const char *name, const char *base)
{
    size_t b = strlen(base), t = strlen(TEMP_SUFFIX);
    if (strncmp(name, base, b) != 0 || strncmp(name + b, TEMP_SUFFIX, t) != 0)
        return 0;
    const char *rest = name + b + t;
    size_t n = strlen(rest), digits = strspn(rest, "0123456789");
    size_t alnum = strspn(rest, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return n > 0 && (digits == n || (n == 6 && alnum == 6));
}

// Removes what dead runs left of their saves: regular files no larger
// than a chip. Only the lock's holder saves, so none of them is in use. A
// file that cannot be removed (another user's, in a sticky folder) stays.
static void remove_stale_temps(void)
{
    const char *slash = strrchr(target, '/');
    const char *base = slash ? slash + 1 : target;
    char dir[PATH_SIZE]; // with its '/'
    if (slash)
        snprintf(dir, sizeof dir, "%.*s", (int)(slash - target) + 1, target);
    else
        strcpy(dir, "./");
    DIR *d = opendir(dir);
    if (!d)
        return; // the folder is checked when the chip is saved
    while (struct dirent *e = readdir(d)) {
        if (!is_temp_name(e->d_name, base))
            continue;
        char p[PATH_SIZE];
        struct stat st;
        int n = snprintf(p, sizeof p, "%s%s", dir, e->d_name);
        if (n > 0 && n < (int)sizeof p && lstat(p, &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size <= FILE_MAX)
            unlink(p); // may fail, see above
    }
    closedir(d);
}

// A chip file of another size than the part's. Names the part whose chip
// file it may be.
static int size_refused(const char *path, size_t size)
{
    const char *part = chip_part()->name;
    for (int i = 0; i < sim_nparts; i++)
        if (size == (size_t)sim_parts[i].size + 1)
            return sim_fail("CHIPBURN_SIM_CHIP: %s has %zu bytes, the chip file of an %s "
                            "(CHIPBURN_SIM_PART=%s); an %s's has %zu",
                            path, size, sim_parts[i].name, sim_parts[i].name, part, file_size());
    return sim_fail("CHIPBURN_SIM_CHIP: %s has %zu bytes, an %s's chip file has %zu", path, size,
                    part, file_size());
}

static int load(const char *path)
{
    chip_erase_all();
    int fd = open(target, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return 0;
    if (fd < 0)
        return sim_fail("CHIPBURN_SIM_CHIP: cannot read %s: %s", path, strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd); // only read
        return sim_fail("CHIPBURN_SIM_CHIP: %s is not a regular file", path);
    }
    BYTE buf[FILE_MAX + 1];
    size_t want = file_size(), got = 0;
    int err = 0;
    while (got < want + 1) { // one byte more tells a longer file
        ssize_t n = read(fd, buf + got, want + 1 - got);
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
        return sim_fail("CHIPBURN_SIM_CHIP: cannot read %s: %s", path, strerror(err));
    if (got != want) // a longer file: its size as it was when opened
        return size_refused(path, got > want ? (size_t)st.st_size : got);
    memcpy(chip.code, buf, want - 1);
    chip.lock = buf[want - 1] & (LOCK_LB1 | LOCK_LB2);
    return 0;
}

// A new file beside the chip's: its descriptor, its name in tmp.
static int new_temp(char *tmp)
{
    int n = snprintf(tmp, PATH_SIZE, "%s%sXXXXXX", target, TEMP_SUFFIX);
    if (n < 0 || n >= PATH_SIZE) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return mkostemp(tmp, O_CLOEXEC | O_NOFOLLOW);
}

// Whether the chip can be saved: this user may write the file, and a new
// file can be made beside it.
static int check_writable(const char *path)
{
    int fd = open(target, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT)
        return sim_fail("CHIPBURN_SIM_CHIP: cannot save %s: %s", path, strerror(errno));
    if (fd >= 0)
        close(fd); // opened to ask, nothing written
    char tmp[PATH_SIZE];
    fd = new_temp(tmp);
    if (fd < 0)
        return sim_fail("CHIPBURN_SIM_CHIP: cannot save %s: %s", path, strerror(errno));
    int err = close(fd) != 0 ? errno : 0;
    if (unlink(tmp) != 0 && !err)
        err = errno;
    if (err)
        return sim_fail("CHIPBURN_SIM_CHIP: cannot save %s: %s", path, strerror(err));
    return 0;
}

int chipfile_open(const char *path)
{
    chipfile_close();
    if (resolve(path, target) != 0 ||
        snprintf(lock_path, sizeof lock_path, "%s%s", target, LOCK_SUFFIX) >= (int)sizeof lock_path)
        return sim_fail("CHIPBURN_SIM_CHIP: cannot follow %s", path);
    if (take_lock(path) != 0)
        return -1;
    remove_stale_temps();
    if (load(path) != 0 || check_writable(path) != 0) {
        chipfile_close();
        return -1;
    }
    return 0;
}

void chipfile_close(void)
{
    if (lock_fd < 0)
        return;
    // Removed while still held, so that nobody locks it in vain. A lock
    // file that cannot be removed stays, unlocked, for the next bench.
    unlink(lock_path);
    close(lock_fd); // a lock file holds no data
    lock_fd = -1;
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

static mode_t default_mode(void)
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The old file's mode, and for root its owner and group, on the new file.
static int like_old(int fd)
{
    struct stat old, st;
    if (stat(target, &old) != 0)
        return errno == ENOENT ? fchmod(fd, default_mode()) : -1;
    if (geteuid() == 0 && fstat(fd, &st) == 0 &&
        (st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0)
        return -1;
    return fchmod(fd, old.st_mode & 0777);
}

int chipfile_save(void)
{
    if (lock_fd < 0)
        return sim_fail("the bench has no chip file");
    BYTE buf[FILE_MAX];
    size_t n = file_size();
    memcpy(buf, chip.code, n - 1);
    buf[n - 1] = chip.lock;
    char tmp[PATH_SIZE];
    int fd = new_temp(tmp);
    if (fd < 0)
        return sim_fail("cannot save the chip to %s: %s", target, strerror(errno));
    int err = 0;
    if (like_old(fd) != 0 || write_all(fd, buf, n) != 0 || fsync(fd) != 0)
        err = errno ? errno : EIO;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(tmp, target) != 0)
        err = errno;
    if (err) {
        // The chip's file stays as it was.
        const char *left = unlink(tmp) != 0 && errno != ENOENT ? " (temporary file left behind)" : "";
        return sim_fail("cannot save the chip to %s: %s%s", target, strerror(err), left);
    }
    chip.dirty = 0;
    return 0;
}
