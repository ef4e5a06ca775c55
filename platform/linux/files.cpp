// SPDX-License-Identifier: GPL-2.0-or-later
// Image files on Linux.
//
// A save does to names and permissions what fopen(name, "wb") and a write
// would do, and adds only that a failure never destroys the old contents
// where that can be had without changing anything else:
//   - a target that this user may not open for writing is refused and left
//     as it is (a read-only file, a directory, a running program);
//   - an existing regular file is replaced where the result is the file
//     that writing it in place would give: the bytes go to a new file in
//     its folder that takes the old one's owner, group and mode, is
//     synced, and is renamed over it only when all of it was written;
//   - any other writable file is written in place, as fopen would, but
//     only at commit: until then the bytes are held in memory and the file
//     stays as it was, so a save stopped or failed before it changes
//     nothing; at commit they are written over the old contents, the file
//     is cut to their length and synced. Such are a file in a read-only
//     folder, one with more than one link, one owned by another user who
//     lets this one write, a file whose access control list, extended
//     attributes or inode flags a new file would not have, a set-user-ID
//     or set-group-ID file of a user who may not keep those bits on a file
//     written (the kernel clears them as it writes);
//   - a name that does not exist becomes a new file (umask or the folder's
//     default ACL applies), through a new file that takes the name unless
//     a file has taken it meanwhile; a dangling symbolic link creates the
//     file it names, and the link stays;
//   - the new file has no name until commit where the file system allows
//     (place_new: O_TMPFILE), so a run killed before it leaves nothing in
//     the folder; elsewhere it has a name of its own from the start;
//   - a symbolic link is followed, once (place.h): the folder found then is
//     where the new file is made and renamed, and the file is replaced only
//     while that folder holds the very file that was opened;
//   - devices and FIFOs are written in place.
// No open, read or write waits for ever: files are opened non-blocking,
// and a FIFO or device that makes no progress for WAIT_MS fails, as does
// any wait that a stop signal ends.
#include "../platform.h"
#include "place.h"
#include "wait.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    IN_PLACE, // the regular file itself, written at commit
    DIRECT,   // a regular file written where it is (an append, standard
              // output), synced at commit
    STREAM    // a FIFO or device: reads and writes wait for readiness
};

struct open_file {
    int fd;     // what is read or written; -1: slot free
    int target; // IN_PLACE: the file itself, written only at commit (fd
                // holds the bytes until then); -1 otherwise
    enum how how;
    // REPLACE: the folder, the new file's name in it ("" while it has
    // none), and the file it is to replace (the name held by at)
    struct place at;
    char tmp[PLACE_TEMP_LEN + 1];
    int fresh;   // the name was free, and must still be at commit
    dev_t dev;   // else the file that the name must still stand for
    ino_t ino;
    mode_t mode; // the new file's mode, set at commit
};

static struct open_file files[NFILES];
static int files_ready;

static int new_slot(int fd, enum how how)
{
    if (!files_ready) {
        for (int h = 0; h < NFILES; h++)
            files[h].fd = -1;
        files_ready = 1;
    }
    for (int h = 0; h < NFILES; h++) {
        if (files[h].fd < 0) {
            files[h].fd = fd;
            files[h].target = -1;
            files[h].how = how;
            files[h].at.dir = -1;
            files[h].tmp[0] = 0;
            return h;
        }
    }
    close(fd); // nothing was written through it
    return -1;
}

static struct open_file *slot(int h)
{
    if (h < 0 || h >= NFILES || !files_ready || files[h].fd < 0)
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

// Gives up a new file: its bytes are not wanted, so neither a failing
// close nor a failing unlink (an empty file left in the folder) can lose
// anything.
static void discard(int fd, const struct place *at, const char *tmp)
{
    close(fd);
    if (tmp[0])
        unlinkat(at->dir, tmp, 0);
}

// Whether this process keeps the set-ID bits of a file it writes
// (CAP_FSETID); without it the kernel clears them as the file is written.
static int keeps_set_id(void)
{
    struct __user_cap_header_struct hdr;
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
    memset(&hdr, 0, sizeof hdr);
    hdr.version = _LINUX_CAPABILITY_VERSION_3;
    if (syscall(SYS_capget, &hdr, data) != 0)
        return 0; // unknown: the file is written in place, the kernel decides
    return (data[CAP_FSETID / 32].effective >> (CAP_FSETID % 32)) & 1;
}

enum { XATTR_LIST = 4096, XATTR_VALUE = 4096 };

// The names of fd's extended attributes, each ended by a zero, and their
// total length: 0 for none (or a file system without them), -1 when they
// cannot be known (or are more than can be compared).
static ssize_t xattr_names(int fd, char *list)
{
    ssize_t n = flistxattr(fd, list, XATTR_LIST);
    if (n < 0 && errno == ENOTSUP)
        return 0;
    return n;
}

static int count_names(const char *list, ssize_t len)
{
    int n = 0;
    for (ssize_t i = 0; i < len; i += (ssize_t)strlen(list + i) + 1)
        n++;
    return n;
}

// Whether file b has exactly a's extended attributes, each with a's value:
// access control lists, security labels and user attributes alike.
static int same_xattrs(int a, int b)
{
    char la[XATTR_LIST], lb[XATTR_LIST];
    ssize_t na = xattr_names(a, la), nb = xattr_names(b, lb);
    if (na < 0 || nb < 0 || count_names(la, na) != count_names(lb, nb))
        return 0;
    for (ssize_t i = 0; i < na; i += (ssize_t)strlen(la + i) + 1) {
        char va[XATTR_VALUE], vb[XATTR_VALUE];
        ssize_t sa = fgetxattr(a, la + i, va, sizeof va);
        ssize_t sb = fgetxattr(b, la + i, vb, sizeof vb);
        if (sa < 0 || sb != sa || memcmp(va, vb, (size_t)sa) != 0)
            return 0;
    }
    return 1;
}

// fd's inode flags (those chattr sets), 0 where the file system has none.
// -1 when they cannot be known.
static int inode_flags(int fd, int *flags)
{
    *flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, flags) == 0)
        return 0;
    return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL || errno == ENOSYS ? 0 : -1;
}

static int same_flags(int a, int b)
{
    int fa, fb;
    return inode_flags(a, &fa) == 0 && inode_flags(b, &fb) == 0 && fa == fb;
}

// Whether the new file t has exactly this owner, group and mode.
static int has(int t, const struct stat *st, mode_t mode)
{
    struct stat ts;
    return fstat(t, &ts) == 0 && ts.st_uid == st->st_uid && ts.st_gid == st->st_gid &&
           (ts.st_mode & 07777) == mode;
}

// A new file that can stand in for the open regular file fd, which the
// folder of at holds under its name: made there, with fd's owner, group,
// extended attributes (access control lists among them) and inode flags,
// and with its mode once written. -1 when only writing fd in place gives
// the file that writing it in place gives.
static int stand_in(const struct place *at, int fd, const struct stat *st, char *tmp)
{
    if (st->st_nlink != 1)
        return -1;
    if ((st->st_mode & (S_ISUID | S_ISGID)) && !keeps_set_id())
        return -1; // in place, the kernel clears what a write clears
    struct stat now;
    if (fstatat(at->dir, at->name, &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        now.st_dev != st->st_dev || now.st_ino != st->st_ino)
        return -1; // the name changed meanwhile: the file that was opened is written
    int t = place_new(at, tmp, 0600);
    if (t < 0)
        return -1; // a folder that takes no new file
    // The owner first: a change of owner clears the set-ID bits. The full
    // mode is tried now (the system drops a bit this user may not set) and
    // put back at commit; until then the file has no set-ID bit.
    mode_t mode = st->st_mode & 07777;
    struct stat ts;
    int ok = fstat(t, &ts) == 0;
    if (ok && (ts.st_uid != st->st_uid || ts.st_gid != st->st_gid))
        ok = fchown(t, st->st_uid, st->st_gid) == 0;
    ok = ok && fchmod(t, mode) == 0 && has(t, st, mode);
    ok = ok && fchmod(t, mode & 0777) == 0;
    // After the mode: it is part of an access control list.
    ok = ok && same_xattrs(fd, t) && same_flags(fd, t);
    if (!ok) {
        discard(t, at, tmp);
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

// A handle for the new file t in at's folder, to take at's name at commit:
// over the file st, or, without st, only while the name is still free.
// The handle takes the folder over.
static int replacing(int t, struct place *at, const char *tmp, const struct stat *st)
{
    int h = new_slot(t, REPLACE);
    if (h < 0) {
        if (tmp[0])
            unlinkat(at->dir, tmp, 0);
        return -1;
    }
    struct open_file *f = &files[h];
    f->at = *at;
    at->dir = -1;
    strcpy(f->tmp, tmp);
    f->fresh = st == NULL;
    f->dev = st ? st->st_dev : 0;
    f->ino = st ? st->st_ino : 0;
    f->mode = st ? st->st_mode & 07777 : 0;
    return h;
}

// A handle that writes the open regular file fd in place, at commit: the
// bytes wait in a file in memory until then.
static int in_place(int fd)
{
    int held = memfd_create("chipburn-save", MFD_CLOEXEC);
    int h = held < 0 ? -1 : new_slot(held, IN_PLACE);
    if (h < 0) {
        close(fd); // nothing written through it
        return -1;
    }
    files[h].target = fd;
    return h;
}

int file_create(const char *name)
{
    if (name[0] == 0)
        return -1;
    int fd = open_existing(name);
    if (fd < 0 && errno != ENOENT)
        return -1;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) != 0) {
        close(fd); // nothing written
        return -1;
    }
    if (fd >= 0 && !S_ISREG(st.st_mode))
        return new_slot(fd, STREAM);
    struct place at;
    if (place_find(name, &at) != 0 && fd < 0)
        return -1; // nowhere to make it
    char tmp[PLACE_TEMP_LEN + 1];
    int h = -1;
    if (fd < 0) {
        // A new file, as fopen would make it (umask, default ACL).
        int t = place_new(&at, tmp, 0666);
        h = t < 0 ? -1 : replacing(t, &at, tmp, NULL);
    } else {
        int t = at.dir >= 0 ? stand_in(&at, fd, &st, tmp) : -1;
        if (t >= 0) {
            close(fd); // opened only to be sure this user may write it
            h = replacing(t, &at, tmp, &st);
        } else {
            h = in_place(fd); // opened: this user may write it
        }
    }
    place_free(&at); // unless the handle took it
    return h;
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
            break; // a full disk, a file size limit, a reader that has gone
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
    if (f->target >= 0)
        close(f->target); // never written: nothing to lose
    f->target = -1;
    if (f->how == REPLACE) {
        if (f->tmp[0])
            unlinkat(f->at.dir, f->tmp, 0); // the target was never touched
        place_free(&f->at);
    }
}

// The new file takes its name: over the file that was opened, while the
// name still stands for it; a new name only while it is still free.
static int put_in_place(const struct open_file *f)
{
    int d = f->at.dir;
    if (f->fresh) {
        if (renameat2(d, f->tmp, d, f->at.name, RENAME_NOREPLACE) == 0)
            return 1;
        if (errno != EINVAL && errno != ENOSYS)
            return 0;
        // A file system that cannot rename so: a new link replaces nothing.
        if (linkat(d, f->tmp, d, f->at.name, 0) != 0)
            return 0;
        if (unlinkat(d, f->tmp, 0) != 0) {
            // Saved; the new file keeps a second name, as a crash would leave it.
        }
        return 1;
    }
    struct stat now;
    if (fstatat(d, f->at.name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != f->dev ||
        now.st_ino != f->ino)
        return 0;
    return renameat(d, f->tmp, d, f->at.name) == 0;
}

// The held bytes written over the file itself, which is then cut to their
// length and synced: 1 when all of it is on disk.
static int write_held(const struct open_file *f)
{
    struct stat st;
    if (fstat(f->fd, &st) != 0)
        return 0;
    BYTE buf[4096];
    for (off_t off = 0; off < st.st_size;) {
        ssize_t r = pread(f->fd, buf, sizeof buf, off);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return 0;
        for (ssize_t done = 0; done < r;) {
            ssize_t w = pwrite(f->target, buf + done, (size_t)(r - done), off + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return 0; // a full disk, a file size limit
            done += w;
        }
        off += r;
    }
    return ftruncate(f->target, st.st_size) == 0 && fsync(f->target) == 0;
}

// The synced new file of a REPLACE handle takes its name, and the handle's
// descriptor is closed: 1 when it has the name, 0 when nothing is left of
// it. A new file without a name gets the target's own when that is still
// free, else one of its own for the rename.
static int name_new(struct open_file *f)
{
    int d = f->at.dir;
    if (!f->tmp[0] && f->fresh) {
        int ok = place_link(&f->at, f->fd, f->at.name, NULL) == 0;
        if (free_slot(f) == 0 || !ok)
            return ok;
        unlinkat(d, f->at.name, 0); // a close that lost data: the name is ours
        return 0;
    }
    int ok = f->tmp[0] || place_link(&f->at, f->fd, NULL, f->tmp) == 0;
    ok = free_slot(f) == 0 && ok;
    ok = ok && put_in_place(f);
    if (!ok && f->tmp[0])
        unlinkat(d, f->tmp, 0);
    return ok;
}

int file_commit(int h)
{
    struct open_file *f = slot(h);
    if (!f)
        return -1;
    if (f->how == IN_PLACE) {
        int ok = write_held(f);
        ok = close(f->target) == 0 && ok;
        f->target = -1;
        free_slot(f); // the held copy: written, or not wanted
        return ok ? 0 : -1;
    }
    int ok = f->how != REPLACE || f->fresh || fchmod(f->fd, f->mode) == 0;
    ok = ok && (f->how == STREAM || fsync(f->fd) == 0);
    if (f->how != REPLACE) {
        ok = free_slot(f) == 0 && ok;
        return ok ? 0 : -1;
    }
    if (ok) {
        ok = name_new(f);
    } else {
        free_slot(f); // not wanted
        if (f->tmp[0])
            unlinkat(f->at.dir, f->tmp, 0);
    }
    place_free(&f->at);
    return ok ? 0 : -1;
}

int file_append(const char *name)
{
    if (name[0] == 0)
        return -1;
    int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    return new_slot(fd, kind_of(fd) == STREAM ? STREAM : DIRECT);
}

// A descriptor of its own, so that closing the handle leaves the process's
// standard streams open.
static int standard(int fd)
{
    int d = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (d < 0)
        return -1;
    return new_slot(d, kind_of(d) == STREAM ? STREAM : DIRECT);
}

int file_stdin(void)
{
    return standard(0);
}

int file_stdout(void)
{
    return standard(1);
}

// errno as the failed call left it: the caller asks at once, before any
// other call of the C library.
int file_errno(void)
{
    return errno;
}
