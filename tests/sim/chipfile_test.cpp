// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-sim's chip file across runs and between benches: one bench at a
// time on a chip under any of its names, links and modes kept, only what
// proves to be a dead run's left-over removed, a chip that could not be
// saved ending the run with status 2.
#include "../support/reachable.h"
#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <iterator>
#include <set>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

const char CHIP[] = "at89c2051.sim";

bytes chip_file(unsigned char seed, unsigned char lock = 0)
{
    bytes b(2048);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)(i * 7 + seed);
    b.push_back(lock);
    return b;
}

bytes erased(unsigned char lock = 0)
{
    bytes b(2048, 0xFF);
    b.push_back(lock);
    return b;
}

class ChipFile : public Scratch {
protected:
    std::string out, err;

    std::string ls() const
    {
        std::string cmd = "cd " + std::string(dir) + " && LC_ALL=C ls -A > ../" + std::string(dir + 5) + ".ls";
        EXPECT_EQ(system(cmd.c_str()), 0);
        std::string name = std::string(dir) + ".ls";
        std::string t = text(name);
        unlink(name.c_str());
        return t;
    }

    // Runs `shell` (sh -c) in the folder, as uid when it is not 0 (the child
    // drops to it first); returns the status, 99 when the drop failed.
    int shell_as(uid_t uid, gid_t gid, const std::string &shell)
    {
        pid_t pid = fork();
        if (pid == 0) {
            if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
                             setuid(0) == 0))
                _exit(99);
            if (chdir(dir) != 0)
                _exit(98);
            execl("/bin/sh", "sh", "-c", shell.c_str(), (char *)nullptr);
            _exit(97);
        }
        int st = -1;
        waitpid(pid, &st, 0);
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    // chipburn-sim 1 with these settings and keys; out and err as it wrote them.
    int run(const std::string &settings, const std::string &keys, uid_t uid = 0, gid_t gid = 0,
            const std::string &limits = "")
    {
        write(path("keys"), bytes(keys.begin(), keys.end()));
        std::string sim = uid != 0 ? reachable(CHIPBURN_SIM) : CHIPBURN_SIM;
        std::string cmd = limits + "env -i PATH=/usr/bin:/bin CHIPBURN_SIM_CLOCK=virtual " + settings + " " +
                          sim + " 1 <keys >out 2>err";
        int st = shell_as(uid, gid, cmd);
        out = text(path("out"));
        err = text(path("err"));
        return st;
    }
};

// The names in a folder, sorted, one a line.
std::string listing(const std::string &folder)
{
    std::set<std::string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.insert(e->d_name);
        closedir(d);
    }
    std::string s;
    for (const std::string &n : names)
        s += n + "\n";
    return s;
}

// A bench that waits at its menu until the test types at it.
struct Running {
    pid_t pid = -1;
    int in = -1;
    // Its output goes to the file `out` in dir, or nowhere.
    Running(const std::string &dir, const std::string &settings, const std::string &out = "")
    {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        pid = fork();
        if (pid == 0) {
            dup2(p[0], 0);
            close(p[0]);
            close(p[1]);
            if (chdir(dir.c_str()) != 0)
                _exit(98);
            int fd = out.empty() ? open("/dev/null", O_WRONLY) : open(out.c_str(), O_WRONLY | O_CREAT, 0644);
            dup2(fd, 1);
            std::string cmd = "exec env -i PATH=/usr/bin:/bin CHIPBURN_SIM_CLOCK=virtual " + settings + " " +
                              CHIPBURN_SIM + " 1";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
            _exit(97);
        }
        close(p[0]);
        in = p[1];
        signal(SIGPIPE, SIG_IGN);
    }
    void type(const std::string &keys) { EXPECT_EQ(::write(in, keys.data(), keys.size()), (ssize_t)keys.size()); }
    // Ends the input; the exit status.
    int finish()
    {
        close(in);
        in = -1;
        int st = -1;
        waitpid(pid, &st, 0);
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    ~Running()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0)
            close(in);
    }
};

// Waits until the file holds `part`; false after 20 s.
bool shows(const std::string &name, const std::string &part)
{
    for (int i = 0; i < 2000; i++) {
        std::ifstream f(name, std::ios::binary);
        std::string t((std::istreambuf_iterator<char>(f)), {});
        if (t.find(part) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// B starts while A runs on the same chip, by its name, through a symbolic
// link, a hard link or a bind mount: B is refused before any text; A's
// work is kept, in the one file that all the names share; once A has
// ended, B runs. A chip that is a bind mount is saved over its own file.
TEST_F(ChipFile, OneBenchAtATime)
{
    bytes img = chip_file(3);
    img.pop_back(); // the code bytes without the lock byte
    write(path("image.bin"), img);
    ASSERT_EQ(symlink(CHIP, path("other-name.sim").c_str()), 0);
    Running a(dir, "", "a.out");
    ASSERT_TRUE(shows(path("a.out"), "Premi un tasto"));
    a.type("\nl\nimage.bin\n\np\n\n"); // A programs: its chip file is made
    ASSERT_TRUE(shows(path(CHIP), std::string(img.begin(), img.end())));
    ASSERT_EQ(link(path(CHIP).c_str(), path("hard.sim").c_str()), 0);
    std::vector<std::string> names = { CHIP, "other-name.sim", "hard.sim" };
    write(path("bind.sim"), {});
    std::string bind = "mount --bind " + path(CHIP) + " " + path("bind.sim") + " 2>/dev/null";
    bool mounted = geteuid() == 0 && system(bind.c_str()) == 0;
    if (mounted)
        names.push_back("bind.sim");
    else
        std::cout << "[  SKIPPED ] the bind mount: mount --bind needs root and a mount namespace\n";
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run("CHIPBURN_SIM_CHIP=" + name, "\nm\ns\n\nx\n\n"), 2);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(has(err, "in use by another chipburn-sim")) << err;
    }
    a.type("m\ns\n\nx\n\n");
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(read(path(CHIP)), chip_file(3, 1));
    EXPECT_EQ(read(path("hard.sim")), chip_file(3, 1)) << "one file";

    EXPECT_EQ(run("CHIPBURN_SIM_CHIP=hard.sim", "\nn\ns\n\nx\n\n"), 0) << err;
    EXPECT_EQ(read(path(CHIP)), chip_file(3, 3)) << "still one file";
    ASSERT_EQ(unlink(path("hard.sim").c_str()), 0);
    if (mounted) {
        EXPECT_EQ(run("CHIPBURN_SIM_CHIP=bind.sim", "\nc\n\nx\n\n"), 0) << err;
        EXPECT_EQ(read(path(CHIP)), erased());
        EXPECT_EQ(system(("umount " + path("bind.sim")).c_str()), 0);
    }
    EXPECT_EQ(ls(), "a.out\n" + std::string(CHIP) + "\nbind.sim\nerr\nimage.bin\nkeys\nother-name.sim\nout\n")
        << "nothing of the benches left";
}

// A chip file that is a link keeps the link, also a dangling one (the file
// it names is made); the file's mode is kept.
TEST_F(ChipFile, LinksAndModeAreKept)
{
    write(path("real.sim"), chip_file(5));
    ASSERT_EQ(chmod(path("real.sim").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.sim", path(CHIP).c_str()), 0);
    ASSERT_EQ(symlink("later.sim", path("dangling.sim").c_str()), 0);
    ASSERT_EQ(run("", "\nm\ns\n\nx\n\n"), 0) << err;
    ASSERT_EQ(run("CHIPBURN_SIM_CHIP=dangling.sim", "\nn\ns\n\nx\n\n"), 0) << err;
    struct stat st;
    for (const char *link : { CHIP, "dangling.sim" }) {
        ASSERT_EQ(lstat(path(link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    }
    EXPECT_EQ(read(path("real.sim")), chip_file(5, 1));
    ASSERT_EQ(stat(path("real.sim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read(path("later.sim")), erased(2));
}

// Who may save which chip file: a write-protected one is kept as it is by
// a user (refused at start) and by root (saved, still write-protected, and
// still the user's).
TEST_F(ChipFile, WriteProtectedChipFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    struct passwd *pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    write(path(CHIP), chip_file(9));
    ASSERT_EQ(chown(path(CHIP).c_str(), pw->pw_uid, pw->pw_gid), 0);
    ASSERT_EQ(chmod(path(CHIP).c_str(), 0444), 0);

    EXPECT_EQ(run("", "\nm\ns\n\nx\n\n", pw->pw_uid, pw->pw_gid), 2);
    EXPECT_EQ(out, "");
    EXPECT_TRUE(has(err, "cannot save")) << err;
    EXPECT_EQ(read(path(CHIP)), chip_file(9));

    EXPECT_EQ(run("", "\nm\ns\n\nx\n\n"), 0) << err;
    EXPECT_EQ(read(path(CHIP)), chip_file(9, 1));
    struct stat st;
    ASSERT_EQ(stat(path(CHIP).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(st.st_uid, pw->pw_uid);
    EXPECT_EQ(st.st_gid, pw->pw_gid);
}

// Who can keep root's bench out of its chip: only those who may change the
// chip. Another user who may only read the chip file and its folder holds
// what such a user can hold (the abstract socket name an earlier version
// locked the chip's name with, a flock or a read lock of the chip file, a
// flock of the folder), and root's bench still runs. A second bench in a
// network namespace of its own (unshare -n) is refused like any other,
// whether the chip has a file yet or not.
TEST_F(ChipFile, OnlyThoseWhoMayChangeTheChipKeepABenchOut)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to another user";
    struct passwd *pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    const std::string folder = path("root"), chip = folder + "/chip.sim";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    enum hold { SOCKET_NAME, FILE_FLOCK, FILE_READ_LOCK, FOLDER_FLOCK };
    struct row {
        const char *what;
        hold how;
        bool file;
    } rows[] = {
        { "the socket name of an earlier version, no file yet", SOCKET_NAME, false },
        { "the socket name of an earlier version", SOCKET_NAME, true },
        { "a flock of the chip file", FILE_FLOCK, true },
        { "a read lock of the chip file", FILE_READ_LOCK, true },
        { "a flock of the folder, no file yet", FOLDER_FLOCK, false },
        { "a flock of the folder", FOLDER_FLOCK, true },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        unlink(chip.c_str());
        if (r.file)
            write(chip, chip_file(8));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t holder = fork();
        if (holder == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
                _exit(99);
            bool held = false;
            if (r.how == SOCKET_NAME) {
                struct stat d;
                unsigned long long h = 14695981039346656037ull; // FNV-1a of the name
                for (const char *c = "chip.sim"; *c; c++)
                    h = (h ^ (unsigned char)*c) * 1099511628211ull;
                struct sockaddr_un a;
                memset(&a, 0, sizeof a);
                a.sun_family = AF_UNIX;
                int n = stat(folder.c_str(), &d) != 0 ? -1
                        : snprintf(a.sun_path + 1, sizeof a.sun_path - 1, "chipburn-sim/%llx/%llx/%016llx",
                                   (unsigned long long)d.st_dev, (unsigned long long)d.st_ino, h);
                int s = socket(AF_UNIX, SOCK_STREAM, 0);
                held = n > 0 && s >= 0 &&
                       bind(s, (struct sockaddr *)&a, (socklen_t)(offsetof(struct sockaddr_un, sun_path) + 1 + n)) == 0;
            } else if (r.how == FOLDER_FLOCK) {
                int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
                held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
            } else {
                int fd = open(chip.c_str(), O_RDONLY);
                struct flock l;
                memset(&l, 0, sizeof l);
                l.l_type = F_RDLCK;
                l.l_whence = SEEK_SET;
                held = fd >= 0 && (r.how == FILE_FLOCK ? flock(fd, LOCK_EX | LOCK_NB) == 0
                                                       : fcntl(fd, F_OFD_SETLK, &l) == 0);
            }
            char c = held ? 'y' : 'n';
            if (::write(ready[1], &c, 1) != 1)
                _exit(98);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        close(ready[0]);
        EXPECT_EQ(c, 'y') << "the other user could not hold it";
        EXPECT_EQ(run("CHIPBURN_SIM_CHIP=root/chip.sim", "\nm\ns\n\nx\n\n"), 0) << err;
        EXPECT_EQ(read(chip), r.file ? chip_file(8, 1) : erased(1));
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    EXPECT_EQ(listing(folder), "chip.sim\n") << "nothing of the benches left";

    if (system("unshare -n true 2>/dev/null") != 0) {
        std::cout << "[  SKIPPED ] unshare -n: no network namespace to be had here\n";
        return;
    }
    for (bool file : { false, true }) {
        SCOPED_TRACE(file ? "a chip file" : "no chip file yet");
        unlink(chip.c_str());
        if (file)
            write(chip, chip_file(8));
        Running a(dir, "CHIPBURN_SIM_CHIP=root/chip.sim", "a.out");
        ASSERT_TRUE(shows(path("a.out"), "Premi un tasto"));
        EXPECT_EQ(run("CHIPBURN_SIM_CHIP=root/chip.sim", "\nm\ns\n\nx\n\n", 0, 0, "unshare -n "), 2);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(has(err, "in use by another chipburn-sim")) << err;
        a.type("\nx\n\n");
        EXPECT_EQ(a.finish(), 0);
        EXPECT_EQ(read(chip), file ? chip_file(8) : bytes()) << "the second bench changed nothing";
    }
}

// Root's bench in a sticky folder that every user may write, by the
// kernel's rule for such folders (fs.protected_symlinks, whatever this
// machine's setting): a link that another user put there is not followed
// into root's private folder, to a chip file there or to a name that has
// none yet (nor is an image saved through it); root's own link, and the
// link of the folder's owner, are followed.
TEST_F(ChipFile, OtherUsersLinksInASharedFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a link to another user";
    struct passwd *pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    const std::string secret = path("secret"), shared = path("shared");
    ASSERT_EQ(mkdir(secret.c_str(), 0700), 0);
    write(secret + "/kept.sim", chip_file(6));
    struct row {
        const char *what;
        uid_t folder_owner, link_owner;
        const char *to; // in the private folder
        bool followed;
    } rows[] = {
        { "another user's link to root's chip file", 0, pw->pw_uid, "kept.sim", false },
        { "another user's link to a name without a file", 0, pw->pw_uid, "new.sim", false },
        { "root's own link", 0, 0, "kept.sim", true },
        { "the link of the folder's owner", pw->pw_uid, pw->pw_uid, "kept.sim", true },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        write(secret + "/kept.sim", chip_file(6));
        unlink((secret + "/new.sim").c_str());
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(chown(shared.c_str(), r.folder_owner, r.folder_owner ? pw->pw_gid : 0), 0);
        const std::string link = shared + "/chip.sim";
        ASSERT_EQ(symlink((secret + "/" + r.to).c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), r.link_owner, r.link_owner ? pw->pw_gid : 0), 0);

        int st = run("CHIPBURN_SIM_CHIP=" + link, "\nm\ns\n\nx\n\n");
        if (r.followed) {
            EXPECT_EQ(st, 0) << err;
            EXPECT_EQ(read(secret + "/kept.sim"), chip_file(6, 1));
        } else {
            EXPECT_EQ(st, 2);
            EXPECT_EQ(out, "");
            EXPECT_TRUE(has(err, "cannot follow " + link + ": Permission denied")) << err;
            EXPECT_EQ(read(secret + "/kept.sim"), chip_file(6));
            EXPECT_NE(access((secret + "/new.sim").c_str(), F_OK), 0) << "no chip file made";
        }
        if (!r.followed && std::string(r.to) == "new.sim") {
            // An image saved by that name (S) is refused the same way.
            EXPECT_EQ(run("", "\ns\n" + link + "\n\nx\n\n"), 0) << err;
            EXPECT_TRUE(has(out, "Errore nell'apertura o lettura del file.")) << out;
            EXPECT_NE(access((secret + "/new.sim").c_str(), F_OK), 0) << "no image saved";
        }
        ASSERT_EQ(system(("rm -rf " + shared).c_str()), 0);
    }
}

// What dead runs left beside the chip: a new file that proves to be a
// bench's (the name of a save's new file, with its own inode number in it)
// goes at the next start; anything else stays, whatever it looks like,
// and a lock file of an earlier version keeps no bench out.
TEST_F(ChipFile, LeftoversOfDeadRuns)
{
    write(path(CHIP), chip_file(1));
    const std::string kept[] = { std::string(CHIP) + ".tmp12345",  std::string(CHIP) + ".tmpAb3xYz",
                                 std::string(CHIP) + ".tmp1",      std::string(CHIP) + ".tmpbackup",
                                 std::string(CHIP) + ".tmpnotes",  std::string(CHIP) + ".tmpZZZZZZ",
                                 std::string(CHIP) + ".bak",       std::string(CHIP) + ".lock",
                                 ".chipburn-sim-0000000000000001", ".chipburn-sim-notes" };
    std::string listing = std::string(CHIP) + "\n";
    for (const std::string &k : kept) {
        write(path(k), erased());
        listing += k + "\n";
    }
    listing += "err\nkeys\nout\n";
    std::set<std::string> sorted;
    for (size_t i = 0, j; (j = listing.find('\n', i)) != std::string::npos; i = j + 1)
        sorted.insert(listing.substr(i, j - i));
    listing.clear();
    for (const std::string &n : sorted)
        listing += n + "\n";
    // A new file that a killed save left: named after its own inode.
    write(path("stale"), erased());
    struct stat st;
    ASSERT_EQ(stat(path("stale").c_str(), &st), 0);
    char stale[64];
    snprintf(stale, sizeof stale, ".chipburn-sim-%016llx", (unsigned long long)st.st_ino);
    ASSERT_EQ(rename(path("stale").c_str(), path(stale).c_str()), 0);

    EXPECT_EQ(run("", "\nb\n\nx\n\n"), 0) << err;
    EXPECT_NE(access(path(stale).c_str(), F_OK), 0) << stale;
    EXPECT_EQ(ls(), listing);

    // Killed at any point of a save, a run leaves the chip whole.
    for (int i = 0; i < 20; i++) {
        Running a(dir, "");
        a.type("\nc\n\nm\ns\n\nc\n\nn\ns\n\n");
        std::this_thread::sleep_for(std::chrono::microseconds(2000 * (i % 10)));
        kill(a.pid, SIGKILL);
    }
    EXPECT_EQ(run("", "\nx\n\n"), 0) << err;
    bytes c = read(path(CHIP));
    EXPECT_EQ(c.size(), 2049u);
    EXPECT_EQ(ls(), listing);
}

// A chip that could not be saved, at idle during the run and at exit (a
// file size limit under the chip's 2049 bytes, with SIGXFSZ ignored or
// left to its default): the message once, exit status 2, the chip file as
// it was, no new file left. A run that changes nothing needs no save.
TEST_F(ChipFile, AChipThatCannotBeSavedEndsWithStatus2)
{
    for (const std::string limit : { "ulimit -f 2; trap '' XFSZ; ", "ulimit -f 2; " }) {
        SCOPED_TRACE(limit);
        write(path(CHIP), chip_file(2));
        // stdout and stderr of the menu stay small enough; the chip does not.
        EXPECT_EQ(run("", "\nc\n\nx\n\n", 0, 0, limit), 2);
        EXPECT_TRUE(has(out, "Chip cancellato!")) << out;
        EXPECT_TRUE(has(out, "PROCEDURA DI CHIUSURA")) << out;
        EXPECT_TRUE(has(err, "cannot save the chip")) << err;
        EXPECT_EQ(err.find("cannot save the chip"), err.rfind("cannot save the chip")) << err;
        EXPECT_EQ(read(path(CHIP)), chip_file(2));
        EXPECT_EQ(ls(), std::string(CHIP) + "\nerr\nkeys\nout\n");

        EXPECT_EQ(run("", "\nb\n\nx\n\n", 0, 0, limit), 0) << err;
    }
}

// An image save past the file size limit is a failed save like any
// other: the error text, the old file kept, and the run goes on to X.
TEST_F(ChipFile, AnImageSavePastTheFileSizeLimitFails)
{
    write(path(CHIP), chip_file(4));
    write(path("image.bin"), bytes(700, 0x55));
    EXPECT_EQ(run("", "\ns\nimage.bin\n\nx\n\n", 0, 0, "ulimit -f 2; "), 0) << err;
    EXPECT_TRUE(has(out, "Nome del File: Errore nell'apertura o lettura del file.\n")) << out;
    EXPECT_TRUE(has(out, "PROCEDURA DI CHIUSURA")) << out;
    EXPECT_EQ(read(path("image.bin")), bytes(700, 0x55));
    EXPECT_EQ(ls(), std::string(CHIP) + "\nerr\nimage.bin\nkeys\nout\n");
}

} // namespace
