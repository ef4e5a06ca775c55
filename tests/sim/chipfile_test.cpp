// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-sim's chip file across runs and between benches: one bench at a
// time on a chip, links and modes kept, leftovers of dead runs removed, a
// chip that could not be saved ending the run with status 2.
#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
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
        std::string cmd = limits + "env -i PATH=/usr/bin:/bin CHIPBURN_SIM_CLOCK=virtual " + settings + " " +
                          CHIPBURN_SIM + " 1 <keys >out 2>err";
        int st = shell_as(uid, gid, cmd);
        out = text(path("out"));
        err = text(path("err"));
        return st;
    }
};

// A bench that waits at its menu until the test types at it.
struct Running {
    pid_t pid = -1;
    int in = -1;
    Running(const std::string &dir, const std::string &settings)
    {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        pid = fork();
        if (pid == 0) {
            dup2(p[0], 0);
            close(p[0]);
            close(p[1]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            if (chdir(dir.c_str()) != 0)
                _exit(98);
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

// Waits until the file exists; false after 20 s.
bool appears(const std::string &name)
{
    for (int i = 0; i < 2000; i++) {
        if (access(name.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// B starts while A runs on the same chip, by its name or through a link:
// B is refused before any text; A's work is kept; once A has ended, B runs.
TEST_F(ChipFile, OneBenchAtATime)
{
    bytes img = chip_file(3);
    img.pop_back(); // the code bytes without the lock byte
    write(path("image.bin"), img);
    ASSERT_EQ(symlink(CHIP, path("other-name.sim").c_str()), 0);
    Running a(dir, "");
    ASSERT_TRUE(appears(path(std::string(CHIP) + ".lock")));
    a.type("\nl\nimage.bin\n\np\n\n"); // A programs
    for (const char *name : { CHIP, "other-name.sim" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(std::string("CHIPBURN_SIM_CHIP=") + name, "\nm\ns\n\nx\n\n"), 2);
        EXPECT_EQ(out, "");
        EXPECT_TRUE(has(err, "in use by another chipburn-sim")) << err;
    }
    a.type("x\n\n");
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(read(path(CHIP)), chip_file(3));
    EXPECT_EQ(ls(), std::string(CHIP) + "\nerr\nimage.bin\nkeys\nother-name.sim\nout\n") << "no lock file left";

    EXPECT_EQ(run("", "\nm\ns\n\nx\n\n"), 0) << err;
    EXPECT_EQ(read(path(CHIP)), chip_file(3, 1));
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

// What dead runs left beside the chip: their new files go at the next
// start (those of this version and the process-numbered ones of earlier
// versions), anything else stays; a lock file left by a killed run does not
// keep the next bench out.
TEST_F(ChipFile, LeftoversOfDeadRuns)
{
    write(path(CHIP), chip_file(1));
    const std::string stale[] = { ".tmp12345", ".tmpAb3xYz" };
    const std::string kept[] = { ".tmpnotes", ".tmpZZZZZZ", ".bak" };
    for (const std::string &s : stale)
        write(path(CHIP + s), erased());
    write(path(CHIP + kept[0]), bytes(10, 1));
    write(path(CHIP + kept[1]), bytes(5000, 1)); // larger than any chip
    write(path(CHIP + kept[2]), erased());
    write(path(std::string(CHIP) + ".lock"), {});
    EXPECT_EQ(run("", "\nb\n\nx\n\n"), 0) << err;
    for (const std::string &s : stale)
        EXPECT_NE(access(path(CHIP + s).c_str(), F_OK), 0) << s;
    for (const std::string &s : kept)
        EXPECT_EQ(access(path(CHIP + s).c_str(), F_OK), 0) << s;
    EXPECT_NE(access(path(std::string(CHIP) + ".lock").c_str(), F_OK), 0);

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
    EXPECT_EQ(ls(), std::string(CHIP) + "\n" + CHIP + ".bak\n" + CHIP + ".tmpZZZZZZ\n" + CHIP +
                        ".tmpnotes\nerr\nkeys\nout\n");
}

// A chip that could not be saved, at idle during the run and at exit (a
// file size limit under the chip's 2049 bytes): the message once, exit
// status 2, the chip file as it was, no new file left. A run that changes
// nothing needs no save.
TEST_F(ChipFile, AChipThatCannotBeSavedEndsWithStatus2)
{
    write(path(CHIP), chip_file(2));
    const std::string limit = "ulimit -f 2; trap '' XFSZ; ";
    // stdout and stderr of the menu stay small enough; the chip does not.
    EXPECT_EQ(run("", "\nc\n\nx\n\n", 0, 0, limit), 2);
    EXPECT_TRUE(has(out, "Chip cancellato!")) << out;
    EXPECT_TRUE(has(err, "cannot save the chip")) << err;
    EXPECT_EQ(err.find("cannot save the chip"), err.rfind("cannot save the chip")) << err;
    EXPECT_EQ(read(path(CHIP)), chip_file(2));
    EXPECT_EQ(ls(), std::string(CHIP) + "\nerr\nkeys\nout\n");

    EXPECT_EQ(run("", "\nb\n\nx\n\n", 0, 0, limit), 0) << err;
}

} // namespace
