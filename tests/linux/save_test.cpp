// SPDX-License-Identifier: GPL-2.0-or-later
// Saving over what is there: each kind of target, owner, mode, link count
// and folder permission, saved by an unprivileged user and by root. A save
// does what fopen(name, "wb") would do to names and permissions; where it
// replaces the file, the new one has the old one's owner, group and mode.
//
// The unprivileged saves run in a child that has dropped to nobody (or,
// when the tests themselves do not run as root, as the user running them;
// the rows that need a second user or root are then skipped).
#include "../../device/parts.h"
#include "../../image/image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const WORD SIZE = default_part()->size;


typedef std::vector<unsigned char> bytes;

enum kind {
    NONE,      // no such name
    FILE_,     // a regular file
    LINK,      // a symbolic link to a regular file real.bin
    DANGLING,  // a symbolic link to real.bin, which does not exist
    TWO_LINKS, // a regular file with a second name, other-name.bin
    FOLDER,    // a directory
    DEV_NULL   // a symbolic link to /dev/null
};
enum who { USER, OTHER, ROOT };
enum outcome { REFUSED, NEW_FILE, REPLACED, IN_PLACE };

struct row {
    const char *what;
    who saver;          // USER or ROOT
    kind target;
    who owner;          // of the target: USER or OTHER
    bool foreign_group; // the target's group is one the user is not in
    mode_t mode;        // of the target
    mode_t folder;      // of the folder, owned by the user
    outcome result;
    who new_owner;      // of the file saved to
    mode_t new_mode;
    nlink_t new_links;
};

const row ROWS[] = {
    { "new file", USER, NONE, USER, false, 0, 0755, NEW_FILE, USER, 0644, 1 },
    { "own file", USER, FILE_, USER, false, 0640, 0755, REPLACED, USER, 0640, 1 },
    { "own write-protected file", USER, FILE_, USER, false, 0444, 0755, REFUSED, USER, 0444, 1 },
    { "own file, read-only folder", USER, FILE_, USER, false, 0644, 0555, IN_PLACE, USER, 0644, 1 },
    { "own write-protected file, read-only folder", USER, FILE_, USER, false, 0444, 0555, REFUSED, USER,
      0444, 1 },
    { "new file, read-only folder", USER, NONE, USER, false, 0, 0555, REFUSED, USER, 0, 0 },
    { "own file with two links", USER, TWO_LINKS, USER, false, 0644, 0755, IN_PLACE, USER, 0644, 2 },
    { "another user's file open to all", USER, FILE_, OTHER, false, 0666, 0755, IN_PLACE, OTHER, 0666, 1 },
    { "another user's file", USER, FILE_, OTHER, false, 0644, 0755, REFUSED, OTHER, 0644, 1 },
    { "link to own file", USER, LINK, USER, false, 0600, 0755, REPLACED, USER, 0600, 1 },
    { "dangling link", USER, DANGLING, USER, false, 0, 0755, NEW_FILE, USER, 0644, 1 },
    { "own set-user-ID program", USER, FILE_, USER, false, 04755, 0755, REPLACED, USER, 04755, 1 },
    // The kernel drops the set-group-ID bit when this user writes the file.
    { "own set-group-ID file of another group", USER, FILE_, USER, true, 02775, 0755, IN_PLACE, USER,
      0775, 1 },
    { "folder", USER, FOLDER, USER, false, 0755, 0755, REFUSED, USER, 0755, 2 },
    { "link to /dev/null", USER, DEV_NULL, USER, false, 0, 0755, IN_PLACE, ROOT, 0666, 1 },
    { "root: user's file", ROOT, FILE_, USER, false, 0644, 0755, REPLACED, USER, 0644, 1 },
    { "root: user's set-user-ID program", ROOT, FILE_, USER, false, 04755, 0755, REPLACED, USER, 04755, 1 },
    { "root: user's set-group-ID file of another group", ROOT, FILE_, USER, true, 02755, 0755, REPLACED,
      USER, 02755, 1 },
    { "root: user's write-protected file", ROOT, FILE_, USER, false, 0444, 0755, REPLACED, USER, 0444, 1 },
    { "root: user's file with two links", ROOT, TWO_LINKS, USER, false, 04755, 0755, IN_PLACE, USER, 04755,
      2 },
    { "root: new file in the user's folder", ROOT, NONE, USER, false, 0, 0755, NEW_FILE, ROOT, 0644, 1 },
};

struct ids {
    uid_t uid;
    gid_t gid;
};

bytes old_bytes() { return bytes(3000, 0x77); }

bytes new_bytes()
{
    bytes b(SIZE);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)(i * 31 + 7);
    return b;
}

bytes get(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), {});
}

void put(const std::string &name, const bytes &b)
{
    std::ofstream f(name, std::ios::binary);
    f.write((const char *)b.data(), (std::streamsize)b.size());
}

std::set<std::string> listing(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return names;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names.insert(e->d_name);
    closedir(d);
    return names;
}

class Save : public ::testing::Test {
protected:
    char top[64] = "/tmp/chipburn-save-XXXXXX";
    bool root = geteuid() == 0;
    ids user{}, other{}, rootid{ 0, 0 };
    gid_t foreign_gid = 0;

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(top), nullptr);
        ASSERT_EQ(chmod(top, 0755), 0); // the user must reach the folders inside
        if (root) {
            struct passwd *pw = getpwnam("nobody");
            ASSERT_NE(pw, nullptr);
            user = { pw->pw_uid, pw->pw_gid };
            // A second user and a group the first is not in: plain numbers
            // suffice, nothing looks them up.
            other = { pw->pw_uid - 1, pw->pw_gid - 1 };
            foreign_gid = pw->pw_gid - 2;
        } else {
            user = { geteuid(), getegid() };
        }
    }
    void TearDown() override
    {
        std::string cmd = std::string("chmod -R u+w ") + top + " && rm -rf " + top;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    const ids &id(who w) const { return w == USER ? user : w == OTHER ? other : rootid; }

    // Saves new_bytes() as "save.bin" in dir as the saver: 0 saved,
    // 1 refused, other values when the child could not become the user.
    int save_as(who saver, const std::string &dir) const
    {
        pid_t pid = fork();
        if (pid == 0) {
            umask(022);
            if (saver == USER && root &&
                (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0))
                _exit(3);
            if (saver == USER && (geteuid() != user.uid || (root && setuid(0) == 0)))
                _exit(4); // still privileged
            if (chdir(dir.c_str()) != 0)
                _exit(5);
            bytes b = new_bytes();
            _exit(save_data("save.bin", b.data(), SIZE) ? 0 : 1);
        }
        int st = -1;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 100;
    }
};

TEST_F(Save, ByKindOwnerModeLinksAndFolder)
{
    int n = 0;
    for (const row &r : ROWS) {
        SCOPED_TRACE(r.what);
        bool needs_root = r.saver == ROOT || r.owner == OTHER || r.foreign_group;
        if (needs_root && !root)
            continue; // shown as covered only where it ran
        std::string dir = std::string(top) + "/" + std::to_string(n++);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        ASSERT_EQ(chown(dir.c_str(), user.uid, user.gid), 0);
        std::string name = dir + "/save.bin";
        std::string real = r.target == LINK || r.target == DANGLING ? dir + "/real.bin"
                           : r.target == DEV_NULL                   ? "/dev/null"
                                                                    : name;
        gid_t group = r.foreign_group ? foreign_gid : id(r.owner).gid;
        if (r.target == FILE_ || r.target == LINK || r.target == TWO_LINKS) {
            put(real, old_bytes());
            ASSERT_EQ(chown(real.c_str(), id(r.owner).uid, group), 0);
            ASSERT_EQ(chmod(real.c_str(), r.mode), 0);
        }
        if (r.target == TWO_LINKS) {
            ASSERT_EQ(link(name.c_str(), (dir + "/other-name.bin").c_str()), 0);
        }
        if (r.target == LINK || r.target == DANGLING) {
            ASSERT_EQ(symlink("real.bin", name.c_str()), 0);
        }
        if (r.target == DEV_NULL) {
            ASSERT_EQ(symlink("/dev/null", name.c_str()), 0);
        }
        if (r.target == FOLDER) {
            ASSERT_EQ(mkdir(name.c_str(), r.mode), 0);
        }
        struct stat before;
        bool existed = stat(real.c_str(), &before) == 0;
        std::set<std::string> names_before = listing(dir);
        ASSERT_EQ(chmod(dir.c_str(), r.folder), 0);

        int st = save_as(r.saver, dir);
        ASSERT_LE(st, 1) << "the saver could not be set up";
        EXPECT_EQ(st == 0, r.result != REFUSED);

        struct stat after, ls;
        ASSERT_EQ(stat(real.c_str(), &after), r.result == REFUSED && !existed ? -1 : 0);
        if (r.target == LINK || r.target == DANGLING || r.target == DEV_NULL) {
            ASSERT_EQ(lstat(name.c_str(), &ls), 0);
            EXPECT_TRUE(S_ISLNK(ls.st_mode)) << "the link stays";
        }
        if (r.result == REFUSED) {
            if (existed) {
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
                if (r.target != FOLDER) {
                    EXPECT_EQ(get(real), old_bytes()) << "the old contents are kept";
                }
            }
        } else {
            if (r.target == DEV_NULL) {
                EXPECT_TRUE(S_ISCHR(after.st_mode));
            } else {
                EXPECT_TRUE(S_ISREG(after.st_mode));
                EXPECT_EQ(get(real), new_bytes());
            }
            if (r.result == REPLACED) {
                EXPECT_NE(after.st_ino, before.st_ino) << "replaced through a new file";
            }
            if (r.result == IN_PLACE) {
                EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
            }
            if (r.target != DEV_NULL) {
                EXPECT_EQ(after.st_uid, id(r.new_owner).uid);
                EXPECT_EQ(after.st_gid, r.result == NEW_FILE ? id(r.saver).gid : group);
                EXPECT_EQ(after.st_nlink, r.new_links);
            }
            EXPECT_EQ(after.st_mode & 07777, r.new_mode);
            if (r.target == TWO_LINKS) {
                EXPECT_EQ(get(dir + "/other-name.bin"), new_bytes());
            }
        }
        // No new file is left beside the target, whatever the outcome.
        std::set<std::string> names_after = listing(dir);
        if (r.result == NEW_FILE && r.target == NONE)
            names_before.insert("save.bin");
        if (r.target == DANGLING && r.result == NEW_FILE)
            names_before.insert("real.bin");
        EXPECT_EQ(names_after, names_before);
    }
    EXPECT_GE(n, 8);
}

} // namespace
