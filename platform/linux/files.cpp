// SPDX-License-Identifier: GPL-2.0-or-later
// Image files on Linux.
//
// A save does to names and permissions what fopen(name, "wb") and a write
// would do, and adds only that a failure never destroys the old contents
// where that can be had without changing anything else:
//   - a target that this user may not open for writing is refused and left
//     as it is (a read-only file, a directory, a running program);
//   - an existing regular file with one link, whose owner, group and mode a
//     new file in its folder can be given (and no access control list), is
//     replaced: the bytes go to a new file beside it that takes the old
//     one's owner, group and mode, is synced, and is renamed over it only
//     when all of it was written. Set-user-ID and set-group-ID bits are
//     only ever set on a file that already has the old owner and group;
//   - any other writable file is written in place (truncated, written,
//     synced), as fopen would: a file in a read-only folder, one with more
//     than one link, one owned by another user who lets this one write;
//   - a name that does not exist becomes a new file (umask applies),
//     through a new file that is renamed into place; a dangling symbolic
//     link creates the file it names, and the link stays;
//   - a symbolic link is followed: the file it names is the one replaced;
//   - devices and FIFOs are written in place.
// No open, read or write waits for ever: files are opened non-blocking,
// and a FIFO or device that makes no progress for WAIT_MS fails, as does
// any wait that a stop signal ends.
#include "../platform.h"
#include "wait.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

enum { NFILES = 4 };

// How long a FIFO or device may keep a read, a write or the wait for a
// reader without any progress.
enum { WAIT_MS = 10000 };

// A FIFO without a reader refuses a non-blocking open for writing, and the
// kernel tells no waiting writer when a reader comes: the open is tried
// again after this many milliseconds (any stop signal ends the wait).
enum { READER_RETRY_MS = 10 };

enum how {
    REPLACE,  // a new file, renamed over the target at commit
    IN_PLACE, // the regular file itself, truncated
    STREAM    // a FIFO or device: reads and writes wait for readiness
};

struct open_file {
    int fd; // -1: slot free
    enum how how;
    char tmp[PATH_MAX];    // REPLACE: the new file
    char target[PATH_MAX]; // REPLACE: what it replaces
    mode_t mode;           // REPLACE: the new file's mode, set at commit
};

static struct open_file files[NFILES] = {
    { -1, IN_PLACE, "", "", 0 }, { -1, IN_PLACE, "", "", 0 },
    { -1, IN_PLACE, "", "", 0 }, { -1, IN_PLACE, "", "", 0 }
};

static int new_slot(int fd, enum how how)
{
    for (int h = 0; h < NFILES; h++) {
        if (files[h].fd < 0) {
            files[h].fd = fd;
            files[h].how = how;
            files[h].tmp[0] = 0;
            files[h].target[0] = 0;
            return h;
        }
    }
    close(fd); // nothing was written through it
    return -1;
}

static struct open_file *slot(int h)
{
    if (h < 0 || h >= NFILES || files[h].fd < 0)
        return NULL;
    return &files[h];
}

// 0, or -1 when the close reported an error (data that may not be written).
static int free_slot(struct open_file *f)
{
    int r = close(f->fd);
    f->fd = -1;
    return r;
}

static enum how kind_of(int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return IN_PLACE;
    return STREAM;
}

int file_open(const char *name)
{
    if (name[0] == 0)
        return -1;
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    return new_slot(fd, kind_of(fd));
}

int file_read(int h, BYTE *buf, WORD n, WORD *got)
{
    struct open_file *f = slot(h);
    *got = 0;
    if (!f)
        return -1;
    // A FIFO or device is read only once it is ready: before a FIFO's first
    // writer, a read would report the end of the file.
    while (*got < n) {
        if (f->how == STREAM && wait_fd(f->fd, POLLIN, WAIT_MS) != WAIT_READY)
            return -1; // no progress, or a stop: the stream's error indicator
        ssize_t r = read(f->fd, buf + *got, n - *got);
        if (r < 0 && (errno == EINTR || (errno == EAGAIN && f->how == STREAM)))
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break; // end of file is no error
        *got += (WORD)r;
    }
    return 0;
}

void file_close(int h)
{
    struct open_file *f = slot(h);
    if (f)
        free_slot(f); // nothing was written: a failed close loses nothing
}

// The file that a name stands for: the name itself, or what its symbolic
// links name at the end of the chain (which need not exist). Fails (0) on
// a loop or a name that does not fit.
static int resolve_target(const char *name, char *out)
{
    char cur[PATH_MAX];
    if (strlen(name) >= sizeof cur)
        return 0;
    strcpy(cur, name);
    for (int hops = 0; hops < 40; hops++) {
        struct stat ls;
        if (lstat(cur, &ls) != 0 || !S_ISLNK(ls.st_mode)) {
            strcpy(out, cur);
            return 1;
        }
        char link[PATH_MAX];
        ssize_t len = readlink(cur, link, sizeof link - 1);
        if (len < 0)
            return 0;
        link[len] = 0;
        // A relative link is taken from the link's own folder.
        const char *slash = strrchr(cur, '/');
        int dirlen = link[0] != '/' && slash ? (int)(slash - cur) + 1 : 0;
        char next[PATH_MAX];
        int n = snprintf(next, sizeof next, "%.*s%s", dirlen, cur, link);
        if (n < 0 || n >= (int)sizeof next)
            return 0;
        strcpy(cur, next);
    }
    return 0;
}

// A new, empty file beside target, named after it: fd, and its name in tmp.
static int temp_beside(const char *target, char *tmp)
{
    const char *slash = strrchr(target, '/');
    int dirlen = slash ? (int)(slash - target) + 1 : 0;
    int n = snprintf(tmp, PATH_MAX, "%.*s.%s.XXXXXX", dirlen, target,
                     slash ? slash + 1 : target);
    if (n < 0 || n >= PATH_MAX)
        return -1;
    return mkostemp(tmp, O_CLOEXEC);
}

// Gives up a new file: its bytes are not wanted, so neither a failing
// close nor a failing unlink (an empty file left beside the target) can
// lose anything.
static void discard(int fd, const char *tmp)
{
    close(fd);
    unlink(tmp);
}

// Whether the file has an access control list that a new file would lack.
static int has_acl(int fd)
{
    ssize_t n = fgetxattr(fd, "system.posix_acl_access", NULL, 0);
    return n > 0 || (n < 0 && errno != ENODATA && errno != ENOTSUP);
}

// Whether the new file t has exactly this owner, group and mode.
static int has(int t, const struct stat *st, mode_t mode)
{
    struct stat ts;
    return fstat(t, &ts) == 0 && ts.st_uid == st->st_uid && ts.st_gid == st->st_gid &&
           (ts.st_mode & 07777) == mode;
}

// A new file that can stand in for the open regular file fd (named name),
// with its owner and group, and with its mode once written (a write by this
// user would clear set-ID bits); -1 when the file must be written in place.
static int stand_in(const char *name, int fd, const struct stat *st, char *tmp, char *target)
{
    if (st->st_nlink != 1 || has_acl(fd))
        return -1;
    struct stat now;
    if (!resolve_target(name, target) || stat(target, &now) != 0 ||
        now.st_dev != st->st_dev || now.st_ino != st->st_ino)
        return -1; // the name changed meanwhile: the file that was opened is written
    int t = temp_beside(target, tmp);
    if (t < 0)
        return -1; // a folder that takes no new file
    struct stat ts;
    // The owner first: a change of owner clears the set-ID bits. The full
    // mode is tried now (the system drops a bit this user may not set) and
    // put back at commit; until then the file has no set-ID bit.
    mode_t mode = st->st_mode & 07777;
    int ok = fstat(t, &ts) == 0;
    if (ok && (ts.st_uid != st->st_uid || ts.st_gid != st->st_gid))
        ok = fchown(t, st->st_uid, st->st_gid) == 0;
    ok = ok && fchmod(t, mode) == 0 && has(t, st, mode);
    ok = ok && fchmod(t, mode & 0777) == 0;
    if (!ok) {
        discard(t, tmp);
        return -1;
    }
    return t;
}

// Opens name for writing without creating it, as fopen would but without
// cutting it; a FIFO is waited for until it has a reader. -1 with errno.
static int open_existing(const char *name)
{
    long long deadline = wait_clock_ms() + WAIT_MS;
    for (;;) {
        int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0 || errno != ENXIO)
            return fd;
        struct stat st;
        if (stat(name, &st) != 0 || !S_ISFIFO(st.st_mode)) {
            errno = ENXIO; // a socket, or a device without its unit
            return -1;
        }
        if (wait_clock_ms() >= deadline ||
            wait_fd(-1, 0, READER_RETRY_MS) != WAIT_TIMEOUT) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

static mode_t default_mode(void)
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A handle for the new file t, to be renamed to target at commit.
static int replacing(int t, const char *tmp, const char *target, mode_t mode)
{
    int h = new_slot(t, REPLACE);
    if (h < 0) {
        unlink(tmp);
        return -1;
    }
    strcpy(files[h].tmp, tmp);
    strcpy(files[h].target, target);
    files[h].mode = mode;
    return h;
}

// A file that does not exist yet: made beside the place it will have.
static int create_new(const char *name)
{
    char target[PATH_MAX], tmp[PATH_MAX];
    if (!resolve_target(name, target))
        return -1;
    int t = temp_beside(target, tmp);
    if (t < 0)
        return -1;
    mode_t mode = default_mode();
    if (fchmod(t, mode) != 0) {
        discard(t, tmp);
        return -1;
    }
    return replacing(t, tmp, target, mode);
}

int file_create(const char *name)
{
    if (name[0] == 0)
        return -1;
    int fd = open_existing(name);
    if (fd < 0)
        return errno == ENOENT ? create_new(name) : -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd); // nothing written
        return -1;
    }
    if (!S_ISREG(st.st_mode))
        return new_slot(fd, STREAM);
    char tmp[PATH_MAX], target[PATH_MAX];
    int t = stand_in(name, fd, &st, tmp, target);
    if (t >= 0) {
        close(fd); // opened only to be sure this user may write it
        return replacing(t, tmp, target, st.st_mode & 07777);
    }
    if (ftruncate(fd, 0) != 0) {
        close(fd); // nothing written, nothing cut
        return -1;
    }
    return new_slot(fd, IN_PLACE);
}

WORD file_write(int h, const BYTE *buf, WORD n)
{
    struct open_file *f = slot(h);
    if (!f)
        return 0;
    WORD put = 0;
    while (put < n) {
        ssize_t r = write(f->fd, buf + put, n - put);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno == EAGAIN && f->how == STREAM) {
            if (wait_fd(f->fd, POLLOUT, WAIT_MS) != WAIT_READY)
                break; // no progress, or a stop
            continue;
        }
        if (r <= 0)
            break; // a full disk, a reader that has gone
        put += (WORD)r;
    }
    return put;
}

void file_abort(int h)
{
    struct open_file *f = slot(h);
    if (!f)
        return;
    free_slot(f); // what was written is not wanted
    if (f->how == REPLACE)
        unlink(f->tmp); // the target was never touched
}

int file_commit(int h)
{
    struct open_file *f = slot(h);
    if (!f)
        return -1;
    int ok = f->how != REPLACE || fchmod(f->fd, f->mode) == 0;
    ok = ok && (f->how == STREAM || fsync(f->fd) == 0);
    ok = free_slot(f) == 0 && ok;
    if (f->how != REPLACE)
        return ok ? 0 : -1;
    if (ok)
        ok = rename(f->tmp, f->target) == 0;
    if (!ok) {
        unlink(f->tmp);
        return -1;
    }
    return 0;
}
