// Image files on Linux.
//
// A save never destroys what it replaces: the bytes go to a new file in the
// target's folder, which is flushed, synced and renamed over the target only
// when all of it was written. An existing target keeps its permission bits;
// a symbolic link keeps pointing at the file it names, which is the one
// replaced. A target that is not a regular file (a device, a FIFO) is
// written in place.
#include "../platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { NFILES = 4 };

struct open_file {
    int fd;                 // -1: slot free
    int in_place;           // written straight into the target
    char tmp[PATH_MAX];     // the new file, renamed at commit
    char target[PATH_MAX];
};

static struct open_file files[NFILES] = {
    { -1, 0, "", "" }, { -1, 0, "", "" }, { -1, 0, "", "" }, { -1, 0, "", "" }
};

static int new_slot(int fd)
{
    for (int h = 0; h < NFILES; h++) {
        if (files[h].fd < 0) {
            files[h].fd = fd;
            files[h].in_place = 0;
            files[h].tmp[0] = 0;
            files[h].target[0] = 0;
            return h;
        }
    }
    close(fd);
    return -1;
}

static struct open_file *slot(int h)
{
    if (h < 0 || h >= NFILES || files[h].fd < 0)
        return NULL;
    return &files[h];
}

static void free_slot(struct open_file *f)
{
    close(f->fd);
    f->fd = -1;
}

int file_open(const char *name)
{
    if (name[0] == 0)
        return -1;
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    return new_slot(fd);
}

int file_read(int h, BYTE *buf, WORD n, WORD *got)
{
    struct open_file *f = slot(h);
    *got = 0;
    if (!f)
        return -1;
    while (*got < n) {
        ssize_t r = read(f->fd, buf + *got, n - *got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1; // the stream's error indicator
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
        free_slot(f);
}

// The file a save replaces: the name itself, or what a symbolic link
// names. Fails (0) when the name does not fit.
static int resolve_target(const char *name, char *out)
{
    struct stat ls;
    if (lstat(name, &ls) == 0 && S_ISLNK(ls.st_mode)) {
        if (realpath(name, out))
            return 1;
        // A dangling link: the file it names is created through it.
    }
    if (strlen(name) >= PATH_MAX)
        return 0;
    strcpy(out, name);
    return 1;
}

static mode_t default_mode(void)
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

int file_create(const char *name)
{
    if (name[0] == 0)
        return -1;
    char target[PATH_MAX];
    if (!resolve_target(name, target))
        return -1;
    struct stat st;
    int exists = stat(target, &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return -1;
    if (exists && !S_ISREG(st.st_mode)) {
        int fd = open(target, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0)
            return -1;
        int h = new_slot(fd);
        if (h >= 0)
            files[h].in_place = 1;
        return h;
    }
    // The new file lives beside the target, so the rename stays on one
    // file system and is atomic.
    char tmp[PATH_MAX];
    const char *slash = strrchr(target, '/');
    int dirlen = slash ? (int)(slash - target) + 1 : 0;
    int n = snprintf(tmp, sizeof tmp, "%.*s.%s.XXXXXX", dirlen, target,
                     slash ? slash + 1 : target);
    if (n < 0 || n >= (int)sizeof tmp)
        return -1;
    int fd = mkstemp(tmp);
    if (fd < 0)
        return -1;
    mode_t mode = exists ? (st.st_mode & 07777) : default_mode();
    if (fchmod(fd, mode) != 0) {
        close(fd);
        unlink(tmp);
        return -1;
    }
    int h = new_slot(fd);
    if (h < 0) {
        unlink(tmp);
        return -1;
    }
    strcpy(files[h].tmp, tmp);
    strcpy(files[h].target, target);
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
        if (r <= 0)
            break; // a full disk
        put += (WORD)r;
    }
    return put;
}

void file_abort(int h)
{
    struct open_file *f = slot(h);
    if (!f)
        return;
    free_slot(f);
    if (!f->in_place)
        unlink(f->tmp);
}

int file_commit(int h)
{
    struct open_file *f = slot(h);
    if (!f)
        return -1;
    if (f->in_place) {
        int r = close(f->fd);
        f->fd = -1;
        return r == 0 ? 0 : -1;
    }
    int ok = fsync(f->fd) == 0;
    ok = close(f->fd) == 0 && ok;
    f->fd = -1;
    if (ok)
        ok = rename(f->tmp, f->target) == 0;
    if (!ok) {
        unlink(f->tmp);
        return -1;
    }
    return 0;
}
