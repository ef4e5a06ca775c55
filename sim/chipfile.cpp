// SPDX-License-Identifier: GPL-2.0-or-later
// The chip's file: the part's code bytes (1024, 2048 or 4096), then one
// lock byte (bit 0 lock bit 1, bit 1 lock bit 2). No file is an erased,
// unlocked chip; a file of another size is refused.
//
// A symbolic link is followed to the file it names (which need not exist
// yet), once, b->cf.at start (platform/linux/place.h, by the kernel's rule for
// links in sticky folders that every user may write): that file is the
// chip, and the link stays; the bench works in the folder found then.
//
// One bench b->cf.at a time has a chip, whatever name leads to it, and only
// those who may change the chip can keep a bench out. A bench holds two
// locks for its whole run, both exclusive open file description locks
// (F_OFD_SETLK, F_WRLCK), which only a descriptor open for writing can
// take, and which no namespace separates:
//   - the chip's name: a lock file of its own in the chip's folder, named
//     LOCK_PREFIX and a hash of the chip's name in 16 hex digits, made with
//     mode 0600. Only a user who may write the
//     folder can make it (and so make the chip's file), and only its owner
//     or root can open it to lock it. It is removed b->cf.at exit while still
//     locked (a bench that opened it meanwhile sees the name gone and
//     tries again), and one that a killed bench left is taken over by the
//     next bench of that user or root;
//   - the chip's file itself, when there is one (so a hard link or a bind
//     mount of it is the same chip), taken over by each new file before it
//     is renamed into place. A read lock, which anyone who may read the
//     file can take, keeps no bench out: it only leaves the file unlocked
//     until the first save, with the name's lock still held.
// A second bench is refused b->cf.at start.
//
// The chip is saved through a new file in its folder, which takes the old
// file's mode (and, for root, its owner and group), is synced and renamed
// over the chip; a chip file with more than one link, or one that cannot
// be renamed over (a bind mount), is written in place. The new file has no
// name while it is written; it is given the name SAVE_PREFIX and its own
// inode number in hex just before the rename, so a run killed between the
// two leaves a file that proves to be a bench's: that name, that inode, no
// other link, no larger than a chip, and no bench holding it. Only such
// files are removed b->cf.at the next start.
#include "../platform/linux/place.h"
#include "model.h"
#include "../platform/msg.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { FILE_MAX = SIM_CODE_MAX + 1 }; // the largest part's chip file

// The chip file's size for the part in the socket.
static size_t file_size(struct bench *b)
{
    return (size_t)chip_size(b) + 1;
}

static const char SAVE_PREFIX[] = ".chipburn-sim-"; // then 16 hex digits
enum { SAVE_NAME_LEN = sizeof SAVE_PREFIX - 1 + 16 };
static const char LOCK_PREFIX[] = ".chipburn-sim-lock-"; // then 16 hex digits
enum { LOCK_NAME_LEN = sizeof LOCK_PREFIX - 1 + 16 };

// A bench without a chip file: no folder, no file, no lock.
void chipfile_clear(struct bench *b)
{
    b->cf.at.dir = -1;
    b->cf.at.name[0] = 0;
    b->cf.shown[0] = 0;
    b->cf.chip_fd = -1;
    b->cf.name_fd = -1;
    b->cf.name_lock[0] = 0;
}

enum { LOCKED = 0, HELD = 1, READERS = 2 };

// Takes the exclusive lock of the whole of fd's file (fd open for
// writing): LOCKED; HELD when someone holds a write lock on it (which only
// one who may write it can take); READERS when only read locks keep it
// from being taken; -1 with errno on an error.
static int lock(int fd)
{
    for (int tries = 0; tries < 2; tries++) {
        struct flock l;
        memset(&l, 0, sizeof l);
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        if (fcntl(fd, F_OFD_SETLK, &l) == 0)
            return LOCKED;
        if (errno != EAGAIN && errno != EACCES)
            return -1;
        // A read lock conflicts with no read lock: what is in the way, if
        // it is a write lock. None: read locks, or locks gone meanwhile.
        memset(&l, 0, sizeof l);
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        if (fcntl(fd, F_OFD_GETLK, &l) != 0)
            return -1;
        if (l.l_type != F_UNLCK)
            return HELD;
    }
    return READERS;
}

// Whether someone holds any lock on fd's file (fd open in any mode).
static int locked(int fd)
{
    struct flock l;
    memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_GETLK, &l) != 0 || l.l_type != F_UNLCK;
}

// Whether the name `name` in the chip's folder stands for fd's file.
static int still_named(struct bench *b, int fd, const char *name)
{
    struct stat held, now;
    return fstat(fd, &held) == 0 && fstatat(b->cf.at.dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == held.st_dev && now.st_ino == held.st_ino;
}

// The lock of the chip's name (see the top), in b->cf.name_fd. Retried while the
// lock file is removed under the lock by the bench that held it.
static int lock_name(struct bench *b, const char *path)
{
    unsigned long long h = 14695981039346656037ull; // FNV-1a of the name
    for (const char *c = b->cf.at.name; *c; c++)
        h = (h ^ (unsigned char)*c) * 1099511628211ull;
    snprintf(b->cf.name_lock, sizeof b->cf.name_lock, "%s%016llx", LOCK_PREFIX, h);
    for (int tries = 0; tries < 100; tries++) {
        // One that is there is opened without O_CREAT, which a sticky folder
        // that every user may write refuses for another user's file
        // (fs.protected_regular), even to root.
        int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = openat(b->cf.at.dir, b->cf.name_lock, flags);
        if (fd < 0 && errno == ENOENT)
            fd = openat(b->cf.at.dir, b->cf.name_lock, flags | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno == EEXIST)
            continue; // made meanwhile by another bench
        if (fd < 0) {
            int err = errno;
            struct stat st;
            if (err == EACCES && fstatat(b->cf.at.dir, b->cf.name_lock, &st, AT_SYMLINK_NOFOLLOW) == 0)
                return sim_fail(b, _("CHIPBURN_SIM_CHIP: %s is in use by another user's chipburn-sim, or "
                                "was by one that was killed (its lock %s, beside it)"),
                                path, b->cf.name_lock);
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot save %s: %s"), path, strerror(err));
        }
        struct stat st;
        int r = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? lock(fd) : (errno = EINVAL, -1);
        if (r == HELD) {
            close(fd); // only locked, or not even that
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: %s is in use by another chipburn-sim"), path);
        }
        if (r != LOCKED) {
            int err = errno;
            close(fd);
            if (r == READERS)
                err = EAGAIN; // a lock file read-locked by its owner or root
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot lock %s: %s"), path, strerror(err));
        }
        if (still_named(b, fd, b->cf.name_lock)) {
            b->cf.name_fd = fd;
            return 0;
        }
        close(fd); // removed by the bench that held it
    }
    return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot lock %s: it keeps changing"), path);
}

// The chip's file, opened and locked, if there is one (b->cf.chip_fd stays -1
// otherwise). Retried while the name changes under the lock (another
// bench's save renames a new file over it).
static int lock_file(struct bench *b, const char *path)
{
    for (int tries = 0; tries < 100; tries++) {
        int fd = openat(b->cf.at.dir, b->cf.at.name, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            return 0;
        if (fd < 0 && errno == EISDIR)
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: %s is not a regular file"), path);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot save %s: %s"), path, strerror(errno));
        if (fd < 0)
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot read %s: %s"), path, strerror(errno));
        struct stat held;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd); // only opened
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: %s is not a regular file"), path);
        }
        int r = lock(fd); // READERS: unlocked until the first save
        if (r == HELD || r < 0) {
            int err = errno;
            close(fd); // only opened
            if (r == HELD)
                return sim_fail(b, _("CHIPBURN_SIM_CHIP: %s is in use by another chipburn-sim"), path);
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot lock %s: %s"), path, strerror(err));
        }
        if (still_named(b, fd, b->cf.at.name)) {
            b->cf.chip_fd = fd;
            return 0;
        }
        close(fd); // a file that a save has just replaced
    }
    return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot lock %s: it keeps changing"), path);
}

// Whether name is that of a bench's new file, and the inode it names.
static int save_name(const char *name, unsigned long long *ino)
{
    size_t p = sizeof SAVE_PREFIX - 1;
    if (strlen(name) != SAVE_NAME_LEN || strncmp(name, SAVE_PREFIX, p) != 0 ||
        strspn(name + p, "0123456789abcdef") != 16)
        return 0;
    *ino = strtoull(name + p, NULL, 16);
    return 1;
}

// Removes the new files of benches killed between naming one and renaming
// it: those that prove to be such (see the top). A file that cannot be
// removed (another user's, in a sticky folder) stays.
static void remove_stale_saves(struct bench *b)
{
    int d = openat(b->cf.at.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return; // the folder is checked when the chip is saved
    DIR *dir = fdopendir(d);
    if (!dir) {
        close(d);
        return;
    }
    while (struct dirent *e = readdir(dir)) {
        unsigned long long ino;
        if (!save_name(e->d_name, &ino))
            continue;
        int fd = openat(b->cf.at.dir, e->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A bench locks its new file before it names it, and never locks
        // one that another has named.
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == ino && st.st_nlink == 1 &&
            st.st_size <= FILE_MAX && !locked(fd) && still_named(b, fd, e->d_name))
            unlinkat(b->cf.at.dir, e->d_name, 0); // may fail, see above
        close(fd); // only read
    }
    closedir(dir);
}

// A chip file of another size than the part's. Names the part whose chip
// file it may be.
static int size_refused(struct bench *b, const char *path, size_t size)
{
    const char *part = chip_part(b)->name;
    for (int i = 0; i < sim_nparts; i++)
        if (size == (size_t)sim_parts[i].size + 1)
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: %s has %zu bytes, the chip file of an %s "
                            "(CHIPBURN_SIM_PART=%s); an %s's has %zu"),
                            path, size, sim_parts[i].name, sim_parts[i].name, part, file_size(b));
    return sim_fail(b, _("CHIPBURN_SIM_CHIP: %s has %zu bytes, an %s's chip file has %zu"), path, size,
                    part, file_size(b));
}

static int load(struct bench *b, const char *path)
{
    chip_erase_all(b);
    if (b->cf.chip_fd < 0)
        return 0;
    BYTE buf[FILE_MAX + 1];
    size_t want = file_size(b), got = 0;
    while (got < want + 1) { // one byte more tells a longer file
        ssize_t n = pread(b->cf.chip_fd, buf + got, want + 1 - got, (off_t)got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot read %s: %s"), path, strerror(errno));
        if (n == 0)
            break;
        got += (size_t)n;
    }
    if (got != want) {
        struct stat st; // a longer file: its whole size
        if (got > want && fstat(b->cf.chip_fd, &st) == 0)
            got = (size_t)st.st_size;
        return size_refused(b, path, got);
    }
    memcpy(b->chip.code, buf, want - 1);
    b->chip.lock = buf[want - 1] & (LOCK_LB1 | LOCK_LB2);
    return 0;
}

// A new file in the chip's folder, without a name where the file system
// allows it (else under place_temp's; *named says which), locked.
static int new_file(struct bench *b, char *tmp, int *named)
{
    int fd = place_new(&b->cf.at, tmp, 0600); // named later, see prove
    *named = fd >= 0 && tmp[0];
    int r = fd >= 0 ? lock(fd) : LOCKED;
    if (r != LOCKED) {
        int err = r < 0 ? errno : EAGAIN; // held: a named one that another opened
        close(fd); // empty
        if (*named)
            unlinkat(b->cf.at.dir, tmp, 0);
        errno = err;
        return -1;
    }
    return fd;
}

// Whether the chip can be saved: a new file can be made beside it (that
// this user may write the file was asked as it was opened).
static int check_writable(struct bench *b, const char *path)
{
    char tmp[PLACE_TEMP_LEN + 1];
    int named;
    int fd = new_file(b, tmp, &named);
    if (fd < 0)
        return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot save %s: %s"), path, strerror(errno));
    int err = close(fd) != 0 ? errno : 0;
    if (named && unlinkat(b->cf.at.dir, tmp, 0) != 0 && !err)
        err = errno;
    if (err)
        return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot save %s: %s"), path, strerror(err));
    return 0;
}

int chipfile_open(struct bench *b, const char *path)
{
    chipfile_close(b);
    snprintf(b->cf.shown, sizeof b->cf.shown, "%s", path);
    if (place_find(path, &b->cf.at) != 0)
        return sim_fail(b, _("CHIPBURN_SIM_CHIP: cannot follow %s: %s"), path, strerror(errno));
    // The name first: a file that a bench of the same name makes meanwhile
    // is then found.
    if (lock_name(b, path) != 0 || lock_file(b, path) != 0) {
        chipfile_close(b);
        return -1;
    }
    remove_stale_saves(b);
    if (load(b, path) != 0 || check_writable(b, path) != 0) {
        chipfile_close(b);
        return -1;
    }
    return 0;
}

void chipfile_close(struct bench *b)
{
    if (b->cf.chip_fd >= 0)
        close(b->cf.chip_fd); // every save was synced
    b->cf.chip_fd = -1;
    if (b->cf.name_fd >= 0) {
        // Removed while still locked; a bench that opened it meanwhile
        // finds the name gone once it has the lock, and makes a new one.
        if (still_named(b, b->cf.name_fd, b->cf.name_lock) && unlinkat(b->cf.at.dir, b->cf.name_lock, 0) != 0) {
            // Left for the next bench of this user, which takes it over.
        }
        close(b->cf.name_fd); // empty, never written
    }
    b->cf.name_fd = -1;
    place_free(&b->cf.at);
}

// Writes all n bytes b->cf.at offset 0. A write past a file size limit fails
// (EFBIG) rather than ending the bench, which may still be starting.
static int write_all(int fd, const BYTE *p, size_t n)
{
    struct sigaction ign, old;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    int restore = sigaction(SIGXFSZ, &ign, &old) == 0;
    int r = 0;
    off_t off = 0;
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            r = -1;
            break;
        }
        p += w;
        off += w;
        n -= (size_t)w;
    }
    int err = errno;
    if (restore && sigaction(SIGXFSZ, &old, NULL) != 0) {
        // Left ignored: a later write past the limit fails all the same.
    }
    errno = err;
    return r;
}

static mode_t default_mode(void)
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The old file's mode, and for root its owner and group, on the new file.
static int like_old(struct bench *b, int fd)
{
    struct stat old, st;
    if (b->cf.chip_fd < 0)
        return fchmod(fd, default_mode());
    if (fstat(b->cf.chip_fd, &old) != 0)
        return -1;
    if (geteuid() == 0 && fstat(fd, &st) == 0 &&
        (st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0)
        return -1;
    return fchmod(fd, old.st_mode & 0777);
}

// The chip written over its own file: for a file with more than one name,
// or one that no new file can replace.
static int save_in_place(struct bench *b, const BYTE *buf)
{
    size_t n = file_size(b);
    if (write_all(b->cf.chip_fd, buf, n) != 0 || ftruncate(b->cf.chip_fd, (off_t)n) != 0 ||
        fsync(b->cf.chip_fd) != 0)
        return sim_fail(b, _("cannot save the chip to %s: %s"), b->cf.shown, strerror(errno));
    b->chip.dirty = 0;
    return 0;
}

// Gives the new file fd (named tmp when named) the name that proves it a
// bench's; the name in out.
static int prove(struct bench *b, int fd, const char *tmp, int named, char *out)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    snprintf(out, SAVE_NAME_LEN + 1, "%s%016llx", SAVE_PREFIX, (unsigned long long)st.st_ino);
    if (named)
        return renameat(b->cf.at.dir, tmp, b->cf.at.dir, out);
    return place_link(&b->cf.at, fd, out, NULL);
}

int chipfile_save(struct bench *b)
{
    if (b->cf.at.dir < 0)
        return sim_fail(b, _("the bench has no chip file"));
    BYTE buf[FILE_MAX];
    size_t n = file_size(b);
    memcpy(buf, b->chip.code, n - 1);
    buf[n - 1] = b->chip.lock;
    struct stat cur;
    if (b->cf.chip_fd >= 0 && fstat(b->cf.chip_fd, &cur) == 0 && cur.st_nlink > 1)
        return save_in_place(b, buf);
    char tmp[PLACE_TEMP_LEN + 1], name[SAVE_NAME_LEN + 1] = "";
    int named;
    int fd = new_file(b, tmp, &named);
    if (fd < 0)
        return sim_fail(b, _("cannot save the chip to %s: %s"), b->cf.shown, strerror(errno));
    int err = 0, proved = 0;
    if (like_old(b, fd) != 0 || write_all(fd, buf, n) != 0 || fsync(fd) != 0)
        err = errno ? errno : EIO;
    if (!err)
        proved = prove(b, fd, tmp, named, name) == 0;
    if (!err && !proved)
        err = errno;
    if (!err && renameat(b->cf.at.dir, name, b->cf.at.dir, b->cf.at.name) != 0)
        err = errno;
    if (err) {
        // The chip's file stays as it was.
        int left = proved && unlinkat(b->cf.at.dir, name, 0) != 0 && errno != ENOENT;
        if (named && !proved && unlinkat(b->cf.at.dir, tmp, 0) != 0 && errno != ENOENT)
            left = 1;
        close(fd); // not wanted
        if (err == EBUSY && b->cf.chip_fd >= 0)
            return save_in_place(b, buf); // a mount point: only its own file takes it
        return sim_fail(b, _("cannot save the chip to %s: %s%s"), b->cf.shown, strerror(err),
                          left ? " (temporary file left behind)" : "");
    }
    // The new file is the chip, and holds the lock that the old one held.
    if (b->cf.chip_fd >= 0)
        close(b->cf.chip_fd); // replaced: nothing more is written to it
    b->cf.chip_fd = fd;
    b->chip.dirty = 0;
    return 0;
}
