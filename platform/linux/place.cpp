// SPDX-License-Identifier: GPL-2.0-or-later
// Where a file name leads: see place.h.
#include "place.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

enum { MAX_LINKS = 40 }; // as the kernel's own limit for one lookup

// Splits path (at most PATH_MAX) into its folder, into dir, and the last
// name, into name. Trailing slashes make the name "." (a folder): such a
// path names no file to write. -1 with errno when a part does not fit.
static int split(const char *path, char *dir, char *name)
{
    size_t len = strlen(path);
    if (len == 0) {
        errno = ENOENT;
        return -1;
    }
    if (len >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const char *base;
    size_t dirlen;
    if (path[len - 1] == '/') {
        base = ".";
        dirlen = len;
    } else {
        const char *slash = strrchr(path, '/');
        base = slash ? slash + 1 : path;
        dirlen = slash ? (size_t)(slash - path) + (slash == path) : 0;
    }
    if (strlen(base) > NAME_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(dir, path, dirlen);
    dir[dirlen] = 0;
    if (dirlen == 0)
        strcpy(dir, ".");
    strcpy(name, base);
    return 0;
}

// The rule of the kernel's fs.protected_symlinks for the link ls in the
// folder dir: in a sticky folder that every user may write, a link is
// followed only by its owner, or when the folder's owner owns it too (a
// link another user put there could lead anywhere this user may write).
static int may_follow(int dir, const struct stat *ls)
{
    if (ls->st_uid == geteuid())
        return 1;
    struct stat d;
    if (fstat(dir, &d) != 0)
        return 0;
    if ((d.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return 1;
    return d.st_uid == ls->st_uid;
}

int place_find(const char *path, struct place *p)
{
    p->dir = -1;
    char cur[PATH_MAX];
    if (strlen(path) >= sizeof cur) {
        errno = ENAMETOOLONG;
        return -1;
    }
    strcpy(cur, path);
    int at = AT_FDCWD; // the folder that cur is relative to
    for (int hops = 0; hops <= MAX_LINKS; hops++) {
        char dir[PATH_MAX];
        if (split(cur, dir, p->name) != 0)
            break;
        int d = openat(at, dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at != AT_FDCWD)
            close(at); // an O_PATH descriptor: nothing to lose
        at = AT_FDCWD;
        if (d < 0)
            return -1;
        struct stat ls;
        if (fstatat(d, p->name, &ls, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(ls.st_mode)) {
            p->dir = d; // nothing there yet, or what the caller will open
            return 0;
        }
        if (!may_follow(d, &ls)) {
            close(d);
            errno = EACCES;
            return -1;
        }
        ssize_t n = readlinkat(d, p->name, cur, sizeof cur - 1);
        if (n < 0 || n == (ssize_t)sizeof cur - 1) {
            if (n >= 0)
                errno = ENAMETOOLONG;
            close(d);
            return -1;
        }
        cur[n] = 0;
        at = d; // a relative link is taken from the link's own folder
        if (hops == MAX_LINKS)
            errno = ELOOP;
    }
    int err = errno;
    if (at != AT_FDCWD)
        close(at);
    errno = err;
    return -1;
}

void place_free(struct place *p)
{
    if (p->dir >= 0)
        close(p->dir); // O_PATH: nothing written through it
    p->dir = -1;
}

enum { NAME_TRIES = 100 };

// A name of its own for a new file: PLACE_TEMP_LEN characters into tmp.
static int temp_name(char *tmp)
{
    static const char ALNUM[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static const char PREFIX[] = ".chipburn-";
    enum { RANDOM = PLACE_TEMP_LEN - (sizeof PREFIX - 1) };
    unsigned char r[RANDOM];
    if (getrandom(r, sizeof r, 0) != (ssize_t)sizeof r)
        return -1;
    memcpy(tmp, PREFIX, sizeof PREFIX - 1);
    for (int i = 0; i < RANDOM; i++)
        tmp[sizeof PREFIX - 1 + i] = ALNUM[r[i] % (sizeof ALNUM - 1)];
    tmp[PLACE_TEMP_LEN] = 0;
    return 0;
}

int place_temp(const struct place *p, char *tmp, unsigned mode)
{
    for (int tries = 0; tries < NAME_TRIES; tries++) {
        if (temp_name(tmp) != 0)
            return -1;
        int fd = openat(p->dir, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

int place_new(const struct place *p, char *tmp, unsigned mode)
{
    tmp[0] = 0;
    // Named later through /proc/self/fd (place_link).
    if (access("/proc/self/fd", X_OK) == 0) {
        int fd = openat(p->dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        // A file system or kernel without O_TMPFILE says so in one of these.
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
    return place_temp(p, tmp, mode);
}

int place_link(const struct place *p, int fd, const char *name, char *tmp)
{
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (name)
        return linkat(AT_FDCWD, proc, p->dir, name, AT_SYMLINK_FOLLOW);
    for (int tries = 0; tries < NAME_TRIES; tries++) {
        if (temp_name(tmp) != 0)
            return -1;
        if (linkat(AT_FDCWD, proc, p->dir, tmp, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    tmp[0] = 0;
    return -1;
}
