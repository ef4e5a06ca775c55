// SPDX-License-Identifier: GPL-2.0-or-later
// Where a file name leads on Linux (library chipburn_place): the folder it
// names, held open, and the last name in that folder, its symbolic links
// followed once. A save decides on the folder's descriptor from then on
// (what is there, where the new file goes, the rename), so a link swapped
// meanwhile cannot send part of the work elsewhere. chipburn's image saves
// and the bench's chip file use it; with monotonic.h and realtime.h it is
// meant for use outside platform/linux.
#ifndef CHIPBURN_LINUX_PLACE_H
#define CHIPBURN_LINUX_PLACE_H

#include <limits.h>

struct place {
    int dir;                 // the folder, open (O_PATH); -1: none
    char name[NAME_MAX + 1]; // in it: no symbolic link (or nothing yet)
};

// Follows path's symbolic links to the end (which need not exist), each
// relative link from the folder that holds it, by the kernel's rule for
// links in shared folders (fs.protected_symlinks, whatever its setting): a
// link in a sticky folder that every user may write is followed only when
// this user or the folder's owner owns it. 0, or -1 with errno (a loop, a
// folder that cannot be opened, a name too long, EACCES for a link that
// the rule does not let this user follow).
int place_find(const char *path, struct place *p);
// Closes the folder; safe on a place already freed.
void place_free(struct place *p);

// The length of a name place_temp makes: the same for every folder, so a
// name that fits there leaves room for it.
enum { PLACE_TEMP_LEN = 16 };

// A new file in p's folder under a name of its own (PLACE_TEMP_LEN
// characters and a zero into tmp), created exclusively with mode (umask
// and default ACL apply), opened for reading and writing. The descriptor,
// or -1 with errno.
int place_temp(const struct place *p, char *tmp, unsigned mode);
// The same, but without a name where the file system allows it (O_TMPFILE,
// and /proc to name it later): tmp is then "", and a run killed before
// place_link leaves nothing. Elsewhere it is place_temp's named file.
int place_new(const struct place *p, char *tmp, unsigned mode);
// Gives fd, a file of place_new without a name, the name `name` in p's
// folder (which must be free), or a name of its own when name is 0 (into
// tmp, as place_temp's). 0, or -1 with errno.
int place_link(const struct place *p, int fd, const char *name, char *tmp);

#endif
