// SPDX-License-Identifier: GPL-2.0-or-later
// Image files through DOS handles (INT 21h).
//
// A save never destroys what it replaces: the bytes go to a new file in the
// target's directory (CHBnnnnn.TMP, made with function 5Bh, which fails
// rather than reuse a name), which is committed to disk (68h), closed, and
// only then takes the target's name: the old target is deleted (41h) and
// the new file renamed (56h), since a DOS rename cannot replace a file.
// A target that cannot be deleted (read-only, a directory) fails the save
// and stays as it was. Between the delete and the rename, which follow one
// another at once, only the new file exists, under its temporary name.
// A target that is a device (PRN, NUL) is written in place.
#include "dos.h"
#include "../platform.h"

#include <string.h>

enum {
    NFILES = 4,
    NAMELEN = 80 // a DOS path is at most 64 characters, plus the drive
};

struct open_file {
    int used;
    WORD handle;
    int in_place;         // written straight into the target
    int append;           // in place, at its end, committed to disk
    char tmp[NAMELEN];    // the new file, renamed at commit
    char target[NAMELEN];
};

static struct open_file files[NFILES];

static int new_slot(WORD handle)
{
    for (int h = 0; h < NFILES; h++) {
        if (!files[h].used) {
            files[h].used = 1;
            files[h].handle = handle;
            files[h].in_place = 0;
            files[h].append = 0;
            files[h].tmp[0] = 0;
            files[h].target[0] = 0;
            return h;
        }
    }
    return -1;
}

static struct open_file *slot(int h)
{
    if (h < 0 || h >= NFILES || !files[h].used)
        return 0;
    return &files[h];
}

static int dos_close(WORD handle)
{
    struct dosregs r = { 0x3E00, handle, 0, 0 };
    return int21(&r) ? -1 : 0;
}

static int dos_delete(const char *name)
{
    struct dosregs r = { 0x4100, 0, 0, near(name) };
    if (int21(&r))
        return r.ax;
    return 0;
}

// ES:DI names the new name; ES is our segment.
static int dos_rename(const char *from, const char *to)
{
    BYTE carry;
    WORD ax = 0x5600;
    WORD di = near(to);
    asm volatile("int $0x21\n\t"
                 "setc %0"
                 : "=qm"(carry), "+a"(ax), "+D"(di)
                 : "d"(near(from))
                 : "cc", "memory");
    return carry;
}

// Opens name with the access in al (0 read, 1 write); the handle or -1.
static int dos_open(const char *name, BYTE al)
{
    struct dosregs r = { (WORD)(0x3D00 | al), 0, 0, near(name) };
    if (int21(&r))
        return -1;
    return r.ax;
}

static int is_device(WORD handle)
{
    struct dosregs r = { 0x4400, handle, 0, 0 };
    return !int21(&r) && (r.dx & 0x80);
}

int file_open(const char *name)
{
    if (name[0] == 0)
        return -1;
    int fd = dos_open(name, 0);
    if (fd < 0)
        return -1;
    int h = new_slot((WORD)fd);
    if (h < 0)
        dos_close((WORD)fd);
    return h;
}

int file_read(int h, BYTE *buf, WORD n, WORD *got)
{
    struct open_file *f = slot(h);
    *got = 0;
    if (!f)
        return -1;
    while (*got < n) {
        struct dosregs r = { 0x3F00, f->handle, (WORD)(n - *got), near(buf + *got) };
        if (int21(&r))
            return -1; // the stream's error indicator
        if (r.ax == 0)
            break; // end of file is no error
        *got += r.ax;
    }
    return 0;
}

void file_close(int h)
{
    struct open_file *f = slot(h);
    if (!f)
        return;
    dos_close(f->handle);
    f->used = 0;
}

// Creates a new file CHBnnnnn.TMP in the directory of f->target; the
// handle or -1.
static int create_tmp(struct open_file *f)
{
    int dir = 0; // length of the directory part, with its separator
    for (int i = 0; f->target[i]; i++) {
        char c = f->target[i];
        if (c == '\\' || c == '/' || c == ':')
            dir = i + 1;
    }
    if (dir + 13 > NAMELEN)
        return -1;
    for (WORD n = 0; n < 1000; n++) {
        memcpy(f->tmp, f->target, dir);
        strcpy(f->tmp + dir, "CHB00000.TMP");
        char *d = f->tmp + dir + 7;
        for (WORD v = n; v; v /= 10)
            *d-- = (char)('0' + v % 10);
        struct dosregs r = { 0x5B00, 0, 0, near(f->tmp) }; // create new file
        if (!int21(&r))
            return r.ax;
        if (r.ax != E_EXISTS)
            return -1; // no such directory, no room, a write-protected disk
    }
    return -1;
}

int file_create(const char *name)
{
    if (name[0] == 0 || strlen(name) >= NAMELEN || strpbrk(name, "*?"))
        return -1;
    int h = new_slot(0);
    if (h < 0)
        return -1;
    struct open_file *f = &files[h];
    strcpy(f->target, name);
    int fd = dos_open(name, 1);
    if (fd >= 0 && is_device((WORD)fd)) {
        f->handle = (WORD)fd;
        f->in_place = 1;
        return h;
    }
    if (fd >= 0)
        dos_close((WORD)fd);
    fd = create_tmp(f);
    if (fd < 0) {
        f->used = 0;
        return -1;
    }
    f->handle = (WORD)fd;
    return h;
}

WORD file_write(int h, const BYTE *buf, WORD n)
{
    struct open_file *f = slot(h);
    if (!f)
        return 0;
    WORD put = 0;
    while (put < n) {
        WORD w = dos_write(f->handle, buf + put, (WORD)(n - put));
        if (w == 0)
            break; // an error, or a full disk
        put += w;
    }
    return put;
}

int file_commit(int h)
{
    struct open_file *f = slot(h);
    if (!f)
        return -1;
    f->used = 0;
    struct dosregs r = { 0x6800, f->handle, 0, 0 }; // commit to disk
    if (f->append) {
        int err = int21(&r) && r.ax != E_BADFUNC;
        return dos_close(f->handle) || err ? -1 : 0;
    }
    if (f->in_place)
        return dos_close(f->handle);
    int err = int21(&r) && r.ax != E_BADFUNC;      // a redirector may lack it
    if (dos_close(f->handle))
        err = 1;
    if (!err) {
        int del = dos_delete(f->target);
        err = del != 0 && del != E_NOFILE;
    }
    if (!err)
        err = dos_rename(f->tmp, f->target);
    if (err) {
        dos_delete(f->tmp);
        return -1;
    }
    return 0;
}

void file_abort(int h)
{
    struct open_file *f = slot(h);
    if (!f)
        return;
    f->used = 0;
    dos_close(f->handle);
    if (!f->in_place)
        dos_delete(f->tmp);
}

int file_append(const char *name)
{
    if (name[0] == 0 || strpbrk(name, "*?"))
        return -1;
    int fd = dos_open(name, 1);
    if (fd < 0) {
        struct dosregs c = { 0x3C00, 0, 0, near(name) }; // create, normal file
        if (int21(&c))
            return -1;
        fd = c.ax;
    }
    struct dosregs r = { 0x4202, (WORD)fd, 0, 0 }; // to the end
    int h = int21(&r) ? -1 : new_slot((WORD)fd);
    if (h < 0) {
        dos_close((WORD)fd);
        return -1;
    }
    files[h].in_place = 1;
    files[h].append = 1;
    return h;
}

// A duplicate of a standard handle (INT 21h 45h), written in place.
static int standard(WORD handle)
{
    struct dosregs r = { 0x4500, handle, 0, 0 };
    if (int21(&r))
        return -1;
    int h = new_slot(r.ax);
    if (h < 0) {
        dos_close(r.ax);
        return -1;
    }
    files[h].in_place = 1;
    return h;
}

int file_stdin(void)
{
    return standard(STDIN);
}

int file_stdout(void)
{
    return standard(STDOUT);
}

// DOS's error codes are not kept: the texts do not name them.
int file_errno(void)
{
    return 0;
}
