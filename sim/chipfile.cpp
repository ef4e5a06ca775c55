// SPDX-License-Identifier: GPL-2.0-or-later
// The chip's file: the part's code bytes (1024, 2048 or 4096), then one
// lock byte (bit 0 lock bit 1, bit 1 lock bit 2). No file is an erased,
// unlocked chip; a file of another size is refused.
//
// A symbolic link is followed to the file it names (which need not exist
// yet), once, at start (platform/linux/place.h): that file is the chip, and
// the link stays; the bench works in the folder found then.
//
// One bench at a time has a chip, whatever name leads to it. A bench holds
// for its whole run an exclusive flock on the chip's file itself (so a
// hard link or a bind mount of it is the same chip), taken over by each
// new file before it is renamed into place, and, for a chip that has no
// file yet, a name of its own in the abstract socket namespace made from
// the folder's device and inode and the file's name; a second bench is
// refused at start. Nothing the bench leaves in the folder holds the lock,
// so nothing removed there lets a second bench in.
//
// The chip is saved through a new file in its folder, which takes the old
// file's mode (and, for root, its owner and group), is synced and renamed
// over the chip; a chip file with more than one link, or one that cannot
// be renamed over (a bind mount), is written in place. The new file has no
// name while it is written; it is given the name SAVE_PREFIX and its own
// inode number in hex just before the rename, so a run killed between the
// two leaves a file that proves to be a bench's: that name, that inode, no
// other link, no larger than a chip, and no bench holding it. Only such
// files are removed at the next start.
#include "../platform/linux/place.h"
#include "model.h"
#include "../platform/msg.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

enum { FILE_MAX = SIM_CODE_MAX + 1 }; // the largest part's chip file

// The chip file's size for the part in the socket.
static size_t file_size(void)
{
    return (size_t)chip_size() + 1;
}

static const char SAVE_PREFIX[] = ".chipburn-sim-"; // then 16 hex digits
enum { SAVE_NAME_LEN = sizeof SAVE_PREFIX - 1 + 16 };

static struct place at = { -1, "" }; // the chip's folder and name
static char shown[PATH_MAX];         // the chip's name as given, for messages
static int chip_fd = -1;             // the chip's file, flocked; -1: none yet
static int name_lock = -1;           // the socket that holds the chip's name

// The chip's name in the abstract socket namespace: its folder and name.
static int lock_name(const char *path)
{
    struct stat d;
    if (fstat(at.dir, &d) != 0)
        return sim_fail(_("CHIPBURN_SIM_CHIP: cannot lock %s: %s"), path, strerror(errno));
    unsigned long long h = 14695981039346656037ull; // FNV-1a of the name
    for (const char *c = at.name; *c; c++)
        h = (h ^ (unsigned char)*c) * 1099511628211ull;
    struct sockaddr_un a;
    memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    int n = snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "chipburn-sim/%llx/%llx/%016llx",
                     (unsigned long long)d.st_dev, (unsigned long long)d.st_ino, h);
    name_lock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (name_lock < 0)
        return sim_fail(_("CHIPBURN_SIM_CHIP: cannot lock %s: %s"), path, strerror(errno));
    socklen_t len = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + n);
    if (bind(name_lock, (struct sockaddr *)&a, len) == 0)
        return 0;
    int err = errno;
    close(name_lock); // nothing sent through it
    name_lock = -1;
    if (err == EADDRINUSE)
        return sim_fail(_("CHIPBURN_SIM_CHIP: %s is in use by another chipburn-sim"), path);
    return sim_fail(_("CHIPBURN_SIM_CHIP: cannot lock %s: %s"), path, strerror(err));
}

// The chip's file, opened and flocked, if there is one (chip_fd stays -1
// otherwise). Retried while the name changes under the lock (another
// bench's save renames a new file over it).
static int lock_file(const char *path)
{
    for (int tries = 0; tries < 100; tries++) {
        int fd = openat(at.dir, at.name, O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT)
            return 0;
        if (fd < 0 && errno == EISDIR)
            return sim_fail(_("CHIPBURN_SIM_CHIP: %s is not a regular file"), path);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
            return sim_fail(_("CHIPBURN_SIM_CHIP: cannot save %s: %s"), path, strerror(errno));
        if (fd < 0)
            return sim_fail(_("CHIPBURN_SIM_CHIP: cannot read %s: %s"), path, strerror(errno));
        struct stat held, now;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd); // only opened
            return sim_fail(_("CHIPBURN_SIM_CHIP: %s is not a regular file"), path);
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            close(fd); // only opened
            if (err == EWOULDBLOCK)
                return sim_fail(_("CHIPBURN_SIM_CHIP: %s is in use by another chipburn-sim"), path);
            return sim_fail(_("CHIPBURN_SIM_CHIP: cannot lock %s: %s"), path, strerror(err));
        }
        if (fstatat(at.dir, at.name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino) {
            chip_fd = fd;
            return 0;
        }
        close(fd); // a file that a save has just replaced
    }
    return sim_fail(_("CHIPBURN_SIM_CHIP: cannot lock %s: it keeps changing"), path);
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
static void remove_stale_saves(void)
{
    int d = openat(at.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
        int fd = openat(at.dir, e->d_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st, now;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_ino == ino && st.st_nlink == 1 &&
            st.st_size <= FILE_MAX && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(at.dir, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
            now.st_dev == st.st_dev)
            unlinkat(at.dir, e->d_name, 0); // may fail, see above
        close(fd); // only read
    }
    closedir(dir);
}

// A chip file of another size than the part's. Names the part whose chip
// file it may be.
static int size_refused(const char *path, size_t size)
{
    const char *part = chip_part()->name;
    for (int i = 0; i < sim_nparts; i++)
        if (size == (size_t)sim_parts[i].size + 1)
            return sim_fail(_("CHIPBURN_SIM_CHIP: %s has %zu bytes, the chip file of an %s "
                              "(CHIPBURN_SIM_PART=%s); an %s's has %zu"),
                            path, size, sim_parts[i].name, sim_parts[i].name, part, file_size());
    return sim_fail(_("CHIPBURN_SIM_CHIP: %s has %zu bytes, an %s's chip file has %zu"), path, size,
                    part, file_size());
}

static int load(const char *path)
{
    chip_erase_all();
    if (chip_fd < 0)
        return 0;
    BYTE buf[FILE_MAX + 1];
    size_t want = file_size(), got = 0;
    while (got < want + 1) { // one byte more tells a longer file
        ssize_t n = pread(chip_fd, buf + got, want + 1 - got, (off_t)got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return sim_fail(_("CHIPBURN_SIM_CHIP: cannot read %s: %s"), path, strerror(errno));
        if (n == 0)
            break;
        got += (size_t)n;
    }
    if (got != want) {
        struct stat st; // a longer file: its whole size
        if (got > want && fstat(chip_fd, &st) == 0)
            got = (size_t)st.st_size;
        return size_refused(path, got);
    }
    memcpy(chip.code, buf, want - 1);
    chip.lock = buf[want - 1] & (LOCK_LB1 | LOCK_LB2);
    return 0;
}

// A new file in the chip's folder, without a name where the file system
// allows it (else under place_temp's; *named says which), flocked.
static int new_file(char *tmp, int *named)
{
    *named = 0;
    // Named later through /proc/self/fd (see prove).
    int fd = access("/proc/self/fd", X_OK) == 0
                 ? openat(at.dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)
                 : (errno = EOPNOTSUPP, -1);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        fd = place_temp(&at, tmp, 0600);
        *named = fd >= 0;
    }
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd); // empty
        if (*named)
            unlinkat(at.dir, tmp, 0);
        errno = err;
        return -1;
    }
    return fd;
}

// Whether the chip can be saved: a new file can be made beside it (that
// this user may write the file was asked as it was opened).
static int check_writable(const char *path)
{
    char tmp[PLACE_TEMP_LEN + 1];
    int named;
    int fd = new_file(tmp, &named);
    if (fd < 0)
        return sim_fail(_("CHIPBURN_SIM_CHIP: cannot save %s: %s"), path, strerror(errno));
    int err = close(fd) != 0 ? errno : 0;
    if (named && unlinkat(at.dir, tmp, 0) != 0 && !err)
        err = errno;
    if (err)
        return sim_fail(_("CHIPBURN_SIM_CHIP: cannot save %s: %s"), path, strerror(err));
    return 0;
}

int chipfile_open(const char *path)
{
    chipfile_close();
    snprintf(shown, sizeof shown, "%s", path);
    if (place_find(path, &at) != 0)
        return sim_fail(_("CHIPBURN_SIM_CHIP: cannot follow %s: %s"), path, strerror(errno));
    if (lock_name(path) != 0 || lock_file(path) != 0) {
        chipfile_close();
        return -1;
    }
    remove_stale_saves();
    if (load(path) != 0 || check_writable(path) != 0) {
        chipfile_close();
        return -1;
    }
    return 0;
}

void chipfile_close(void)
{
    if (chip_fd >= 0)
        close(chip_fd); // every save was synced
    chip_fd = -1;
    if (name_lock >= 0)
        close(name_lock); // a socket that was only bound
    name_lock = -1;
    place_free(&at);
}

// Writes all n bytes at offset 0. A write past a file size limit fails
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
static int like_old(int fd)
{
    struct stat old, st;
    if (chip_fd < 0)
        return fchmod(fd, default_mode());
    if (fstat(chip_fd, &old) != 0)
        return -1;
    if (geteuid() == 0 && fstat(fd, &st) == 0 &&
        (st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0)
        return -1;
    return fchmod(fd, old.st_mode & 0777);
}

// The chip written over its own file: for a file with more than one name,
// or one that no new file can replace.
static int save_in_place(const BYTE *buf)
{
    size_t n = file_size();
    if (write_all(chip_fd, buf, n) != 0 || ftruncate(chip_fd, (off_t)n) != 0 ||
        fsync(chip_fd) != 0)
        return sim_fail(_("cannot save the chip to %s: %s"), shown, strerror(errno));
    chip.dirty = 0;
    return 0;
}

// Gives the new file fd (named tmp when named) the name that proves it a
// bench's; the name in out.
static int prove(int fd, const char *tmp, int named, char *out)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    snprintf(out, SAVE_NAME_LEN + 1, "%s%016llx", SAVE_PREFIX, (unsigned long long)st.st_ino);
    if (named)
        return renameat(at.dir, tmp, at.dir, out);
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, proc, at.dir, out, AT_SYMLINK_FOLLOW);
}

int chipfile_save(void)
{
    if (at.dir < 0)
        return sim_fail(_("the bench has no chip file"));
    BYTE buf[FILE_MAX];
    size_t n = file_size();
    memcpy(buf, chip.code, n - 1);
    buf[n - 1] = chip.lock;
    struct stat cur;
    if (chip_fd >= 0 && fstat(chip_fd, &cur) == 0 && cur.st_nlink > 1)
        return save_in_place(buf);
    char tmp[PLACE_TEMP_LEN + 1], name[SAVE_NAME_LEN + 1] = "";
    int named;
    int fd = new_file(tmp, &named);
    if (fd < 0)
        return sim_fail(_("cannot save the chip to %s: %s"), shown, strerror(errno));
    int err = 0, proved = 0;
    if (like_old(fd) != 0 || write_all(fd, buf, n) != 0 || fsync(fd) != 0)
        err = errno ? errno : EIO;
    if (!err)
        proved = prove(fd, tmp, named, name) == 0;
    if (!err && !proved)
        err = errno;
    if (!err && renameat(at.dir, name, at.dir, at.name) != 0)
        err = errno;
    if (err) {
        // The chip's file stays as it was.
        int left = proved && unlinkat(at.dir, name, 0) != 0 && errno != ENOENT;
        if (named && !proved && unlinkat(at.dir, tmp, 0) != 0 && errno != ENOENT)
            left = 1;
        close(fd); // not wanted
        if (err == EBUSY && chip_fd >= 0)
            return save_in_place(buf); // a mount point: only its own file takes it
        return sim_fail(_("cannot save the chip to %s: %s%s"), shown, strerror(err),
                          left ? _(" (temporary file left behind)") : "");
    }
    // The new file is the chip, and holds the lock that the old one held.
    if (chip_fd >= 0)
        close(chip_fd); // replaced: nothing more is written to it
    chip_fd = fd;
    chip.dirty = 0;
    return 0;
}
