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
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <grp.h>
#include <iterator>
#include <linux/fs.h>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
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
// What else the target or its folder has.
enum extra {
    PLAIN,
    DEFAULT_ACL, // the folder gives new files an ACL (setfacl -d -m u:nobody:rwx)
    USER_XATTR,  // the file has an extended attribute user.chipburn
    NODUMP       // the file has the inode flag d (chattr +d)
};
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
    extra also = PLAIN;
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
    // The kernel drops the set-ID bits when this user writes the file.
    { "own set-user-ID program", USER, FILE_, USER, false, 04755, 0755, IN_PLACE, USER, 0755, 1 },
    { "own set-user-ID and set-group-ID program", USER, FILE_, USER, false, 06755, 0755, IN_PLACE, USER,
      0755, 1 },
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
    // A new file would not be the same file: written in place, which
    // keeps what the file has and adds nothing.
    { "own file, folder with a default ACL", USER, FILE_, USER, false, 0644, 0755, IN_PLACE, USER, 0644, 1,
      DEFAULT_ACL },
    { "own file with a user attribute", USER, FILE_, USER, false, 0644, 0755, IN_PLACE, USER, 0644, 1,
      USER_XATTR },
    { "own file with the no-dump flag", USER, FILE_, USER, false, 0644, 0755, IN_PLACE, USER, 0644, 1,
      NODUMP },
    { "root: user's file, folder with a default ACL", ROOT, FILE_, USER, false, 0644, 0755, IN_PLACE, USER,
      0644, 1, DEFAULT_ACL },
    { "root: user's file with a user attribute", ROOT, FILE_, USER, false, 0644, 0755, IN_PLACE, USER, 0644,
      1, USER_XATTR },
    { "root: user's file with the no-dump flag", ROOT, FILE_, USER, false, 0644, 0755, IN_PLACE, USER, 0644,
      1, NODUMP },
};

const char XATTR[] = "user.chipburn";

// The file's inode flags (FS_IOC_GETFLAGS); -1 where the file system has none.
int inode_flags(const std::string &name)
{
    int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK);
    int flags = 0;
    int r = fd >= 0 ? ioctl(fd, FS_IOC_GETFLAGS, &flags) : -1;
    if (fd >= 0)
        close(fd);
    return r == 0 ? flags : -1;
}

// Gives the target or its folder what `also` says; false (and why) where
// the file system cannot have it.
bool give(extra also, const std::string &dir, const std::string &file, std::string *why)
{
    switch (also) {
    case DEFAULT_ACL:
        if (getxattr(dir.c_str(), "system.posix_acl_access", nullptr, 0) < 0 && errno == ENOTSUP) {
            *why = "no ACLs on this file system";
            return false;
        }
        EXPECT_EQ(system(("setfacl -d -m u:nobody:rwx " + dir).c_str()), 0);
        return true;
    case USER_XATTR:
        if (setxattr(file.c_str(), XATTR, "1", 1, 0) != 0) {
            EXPECT_EQ(errno, ENOTSUP);
            *why = "no user attributes on this file system";
            return false;
        }
        return true;
    case NODUMP: {
        int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK);
        int flags = 0;
        bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags |= FS_NODUMP_FL;
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        int err = errno;
        if (fd >= 0)
            close(fd);
        if (!ok) {
            EXPECT_TRUE(err == ENOTTY || err == ENOTSUP) << strerror(err);
            *why = "no inode flags on this file system";
        }
        return ok;
    }
    default:
        return true;
    }
}

// The target still has what `give` gave it, and the save added nothing.
void kept(extra also, const std::string &file)
{
    EXPECT_LT(getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0), 0) << "no ACL added";
    char v[8];
    ssize_t n = getxattr(file.c_str(), XATTR, v, sizeof v);
    if (also == USER_XATTR) {
        EXPECT_EQ(std::string(v, n > 0 ? (size_t)n : 0), "1") << "the attribute kept";
    } else {
        EXPECT_LT(n, 0);
    }
    if (also == NODUMP) {
        EXPECT_NE(inode_flags(file) & FS_NODUMP_FL, 0) << "the flag kept";
    }
}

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

    // Saves new_bytes() as `name` (relative to dir) as the saver: 0 saved,
    // 1 refused, other values when the child could not become the user.
    int save_as(who saver, const std::string &dir, const std::string &name = "save.bin") const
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
            _exit(save_data(name.c_str(), b.data(), SIZE) ? 0 : 1);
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
        std::string why;
        if (!give(r.also, dir, real, &why)) {
            std::cout << "[  SKIPPED ] " << r.what << ": " << why << "\n";
            continue;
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
            if (r.target != DEV_NULL) {
                kept(r.also, real);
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

// Names as long as Linux takes them: a last name of up to 255 characters,
// a path of up to 4095. The save's new file has a name of its own, so a
// name that fits is saved; one that does not is refused, as fopen would.
TEST_F(Save, NamesAsLongAsLinuxTakes)
{
    struct length {
        size_t last; // characters of the last name
        size_t path; // of the whole path (0: the last name alone)
        bool saved;
    };
    const length LENGTHS[] = {
        { 247, 0, true }, { 248, 0, true }, { 255, 0, true }, { 256, 0, false },
        { 0, 4087, true }, { 0, 4088, true }, { 0, 4095, true }, { 0, 4096, false },
    };
    const std::string level(200, 'd'); // 20 folders and their slashes: 4020 characters
    int n = 0;
    for (who saver : { USER, ROOT }) {
        for (const length &l : LENGTHS) {
            if (saver == ROOT && !root)
                continue;
            SCOPED_TRACE(saver == ROOT ? "root" : "user");
            std::string dir = std::string(top) + "/long" + std::to_string(n++);
            ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
            std::string name, folder;
            if (l.path) {
                for (int i = 0; i < 20; i++) {
                    folder += level + "/";
                    ASSERT_EQ(mkdir((dir + "/" + folder).c_str(), 0755), 0);
                }
                name = folder + std::string(l.path - folder.size(), 'p');
            } else {
                name = std::string(l.last, 'n');
            }
            SCOPED_TRACE(std::to_string(name.size()) + " characters");
            std::string cmd = "chown -R " + std::to_string(user.uid) + " " + dir;
            ASSERT_EQ(system(cmd.c_str()), 0);
            std::string where = dir + "/" + folder;
            std::set<std::string> before = listing(where);
            int st = save_as(saver, dir, name);
            ASSERT_LE(st, 1) << "the saver could not be set up";
            EXPECT_EQ(st == 0, l.saved);
            std::set<std::string> after = listing(where);
            if (l.saved) {
                before.insert(name.substr(folder.size()));
                int fd = open(where.c_str(), O_RDONLY | O_DIRECTORY);
                ASSERT_GE(fd, 0);
                int f = openat(fd, name.substr(folder.size()).c_str(), O_RDONLY);
                close(fd);
                ASSERT_GE(f, 0);
                unsigned char buf[CODE_MAX + 1];
                EXPECT_EQ(read(f, buf, sizeof buf), (ssize_t)SIZE);
                close(f);
                EXPECT_EQ(bytes(buf, buf + SIZE), new_bytes());
            }
            EXPECT_EQ(after, before) << "the saved file and nothing else";
        }
    }
}

// Root saves dl/f while another process swaps the link dl between two
// folders: dirA/f is the user's set-user-ID program, dirB/f root's private
// file. Whichever folder a save reaches, what it writes lands in that
// folder's f, which keeps its owner and mode; no new file stays behind.
TEST_F(Save, ALinkSwappedDuringSaves)
{
    const std::string a = std::string(top) + "/dirA", b = std::string(top) + "/dirB";
    const ids &owner_a = user, &owner_b = root ? rootid : user;
    const mode_t mode_a = root ? 04755 : 0644, mode_b = 0600;
    for (const std::string &d : { a, b }) {
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        put(d + "/f", old_bytes());
    }
    ASSERT_EQ(chown(a.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(chown((a + "/f").c_str(), owner_a.uid, owner_a.gid), 0);
    ASSERT_EQ(chmod((a + "/f").c_str(), mode_a), 0);
    ASSERT_EQ(chown((b + "/f").c_str(), owner_b.uid, owner_b.gid), 0);
    ASSERT_EQ(chmod((b + "/f").c_str(), mode_b), 0);
    const std::string dl = std::string(top) + "/dl", next = dl + ".next";
    ASSERT_EQ(symlink("dirA", dl.c_str()), 0);

    pid_t swapper = fork();
    if (swapper == 0) {
        // Bounded, should the test not end it.
        for (long i = 0; i < 100000000 && getppid() != 1; i++) {
            if (symlink(i % 2 ? "dirA" : "dirB", next.c_str()) != 0 || rename(next.c_str(), dl.c_str()) != 0)
                _exit(1);
        }
        _exit(0);
    }
    ASSERT_GT(swapper, 0);
    const std::string name = dl + "/f";
    bytes img = new_bytes();
    int saved = 0;
    auto t0 = time(nullptr);
    for (int i = 0; i < 300 && time(nullptr) - t0 < 20; i++)
        saved += save_data(name.c_str(), img.data(), SIZE) ? 1 : 0;
    kill(swapper, SIGKILL);
    int st = 0;
    waitpid(swapper, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st)) << "the swapper ran throughout";
    EXPECT_GT(saved, 0);

    for (const std::string &d : { a, b }) {
        SCOPED_TRACE(d);
        const ids &owner = d == a ? owner_a : owner_b;
        struct stat s;
        ASSERT_EQ(lstat((d + "/f").c_str(), &s), 0);
        EXPECT_TRUE(S_ISREG(s.st_mode));
        EXPECT_EQ(s.st_uid, owner.uid);
        EXPECT_EQ(s.st_gid, owner.gid);
        EXPECT_EQ(s.st_mode & 07777, d == a ? mode_a : mode_b);
        bytes now = get(d + "/f");
        EXPECT_TRUE(now == old_bytes() || now == img) << now.size() << " bytes";
        EXPECT_EQ(listing(d), std::set<std::string>{ "f" }) << "no new file left behind";
    }
}

} // namespace
