// SPDX-License-Identifier: GPL-2.0-or-later
// -r's file before the read has the whole image: a run stopped by SIGTERM
// before its read, or killed by SIGKILL in the middle of it, leaves the
// file's folder as it was, every file in it with its contents and nothing
// added, whether the save would make the file, replace it through a new
// file, or write it in place (two links, a read-only folder, another
// user's file). A run that ends saves the image as before.
//
// As root the rows run as nobody (the program copied where nobody reaches
// it); as another user, the rows that need a second user are left out.
#include "../support/reachable.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;

const size_t SIZE = 2048;

bytes chip_code()
{
    bytes b(SIZE);
    for (size_t i = 0; i < SIZE; i++)
        b[i] = (unsigned char)(i * 13 + 7);
    return b;
}

bytes old_backup()
{
    return bytes(3000, 0x77);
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

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

struct entry {
    bytes data;
    ino_t ino;
    bool operator==(const entry &o) const { return data == o.data && ino == o.ino; }
};

// Every name in the folder with its contents and inode.
std::map<std::string, entry> snapshot(const std::string &dir)
{
    std::map<std::string, entry> m;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return m;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        std::string p = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(p.c_str(), &st) == 0)
            m[e->d_name] = entry{ get(p), st.st_ino };
    }
    closedir(d);
    return m;
}

std::string names(const std::map<std::string, entry> &m)
{
    std::string s;
    for (auto &e : m)
        s += e.first + " (" + std::to_string(e.second.data.size()) + " bytes) ";
    return s;
}

enum kind {
    NEW,         // no file by that name: the save makes it
    OWN,         // the user's own file: replaced through a new file
    TWO_LINKS,   // the user's file with a second name: written in place
    RO_FOLDER,   // the user's file in the user's read-only folder: in place
    OTHERS_FILE, // root's file that every user may write: in place
};

struct row {
    const char *what;
    kind target;
    bool in_place;
};

const row ROWS[] = {
    { "new file", NEW, false },
    { "own file", OWN, false },
    { "own file with two links", TWO_LINKS, true },
    { "own file, read-only folder", RO_FOLDER, true },
    { "another user's file open to all", OTHERS_FILE, true },
};

enum ending { STOPPED, KILLED, DONE };

class Backup : public ::testing::Test {
protected:
    char top[64] = "/tmp/chipburn-backup-XXXXXX";
    bool root = geteuid() == 0;
    uid_t uid = geteuid();
    gid_t gid = getegid();

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(top), nullptr);
        ASSERT_EQ(chmod(top, 0777), 0); // the user runs the bench here
        if (root) {
            struct passwd *pw = getpwnam("nobody");
            ASSERT_NE(pw, nullptr);
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
        std::string chip = std::string(top) + "/chip.sim";
        bytes c = chip_code();
        c.push_back(0);
        put(chip, c);
        ASSERT_EQ(chmod(chip.c_str(), 0666), 0);
    }
    void TearDown() override
    {
        std::string cmd = std::string("chmod -R u+w ") + top + " && rm -rf " + top;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // The folder t of the row, with its target t/backup.bin.
    std::string make(const row &r, int n)
    {
        std::string t = std::string(top) + "/t" + std::to_string(n);
        EXPECT_EQ(mkdir(t.c_str(), 0755), 0);
        std::string f = t + "/backup.bin";
        if (r.target != NEW)
            put(f, old_backup());
        if (r.target == TWO_LINKS) {
            EXPECT_EQ(link(f.c_str(), (t + "/other-name.bin").c_str()), 0);
        }
        if (r.target == OTHERS_FILE) {
            EXPECT_EQ(chmod(f.c_str(), 0666), 0); // root's, or the test user's
        } else {
            EXPECT_EQ(chown(t.c_str(), uid, gid), 0);
            if (r.target != NEW) {
                EXPECT_EQ(chown(f.c_str(), uid, gid), 0);
            }
        }
        if (r.target == RO_FOLDER) {
            EXPECT_EQ(chmod(t.c_str(), 0555), 0);
        }
        return t;
    }

    // chipburn-sim -r backup.bin as the user, ended as `how` says; its
    // exit status, or 1000 + the signal that ended it.
    int run(const std::string &t, ending how)
    {
        std::string sim = reachable(SIM_BIN);
        std::string out = std::string(top) + "/out", err = std::string(top) + "/err";
        std::string chip = std::string(top) + "/chip.sim";
        std::string target = t + "/backup.bin";
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (null < 0 || o < 0 || e < 0 || dup2(null, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
                _exit(126);
            setenv("CHIPBURN_SIM_CLOCK", how == KILLED ? "real" : "virtual", 1);
            setenv("CHIPBURN_SIM_CHIP", chip.c_str(), 1);
            if (root && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
                _exit(125);
            if (how == STOPPED) {
                // Pending from the start, it stops the run once the
                // signature is read and the file checked: before the read.
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                if (sigprocmask(SIG_BLOCK, &term, nullptr) != 0 || raise(SIGTERM) != 0)
                    _exit(124);
            }
            execl(sim.c_str(), sim.c_str(), "-r", target.c_str(), (char *)nullptr);
            _exit(127);
        }
        if (how == KILLED) {
            // The read (about half a second on the real clock, never less)
            // begins once the file is open: killed then.
            bool open_there = false;
            for (double end = now() + 60; !open_there && now() < end;) {
                open_there = holds(pid, t);
                if (!open_there)
                    usleep(500);
            }
            EXPECT_TRUE(open_there) << "the run never opened its file";
            kill(pid, SIGKILL);
        }
        int st = 0;
        EXPECT_EQ(waitpid(pid, &st, 0), pid);
        return WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    }

    std::string errors() const
    {
        bytes e = get(std::string(top) + "/err");
        return std::string(e.begin(), e.end());
    }

    // Whether pid has a descriptor open on folder t or on a file in it.
    static bool holds(pid_t pid, const std::string &t)
    {
        std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        DIR *d = opendir(fds.c_str());
        if (!d)
            return false;
        bool found = false;
        while (struct dirent *e = readdir(d)) {
            char link[4096];
            ssize_t n = readlink((fds + "/" + e->d_name).c_str(), link, sizeof link - 1);
            if (n <= 0)
                continue;
            std::string l(link, (size_t)n);
            found = found || l == t || l.rfind(t + "/", 0) == 0;
        }
        closedir(d);
        return found;
    }
};

TEST_F(Backup, StoppedOrKilledBeforeTheWholeImageChangesNothing)
{
    int n = 0;
    for (const row &r : ROWS) {
        if (!root && r.target == OTHERS_FILE)
            continue; // needs a second user
        for (ending how : { STOPPED, KILLED, DONE }) {
            SCOPED_TRACE(std::string(r.what) + (how == STOPPED ? ", stopped" : how == KILLED ? ", killed" : ""));
            std::string t = make(r, n++);
            std::map<std::string, entry> before = snapshot(t);
            struct stat old;
            bool existed = stat((t + "/backup.bin").c_str(), &old) == 0;
            int st = run(t, how);
            std::map<std::string, entry> after = snapshot(t);
            if (how != DONE) {
                EXPECT_EQ(st, how == STOPPED ? 128 + SIGTERM : 1000 + SIGKILL) << errors();
                EXPECT_TRUE(after == before) << "before: " << names(before) << "\nafter: " << names(after);
                continue;
            }
            EXPECT_EQ(st, 0) << errors();
            EXPECT_EQ(get(t + "/backup.bin"), chip_code());
            struct stat now_st;
            ASSERT_EQ(stat((t + "/backup.bin").c_str(), &now_st), 0);
            if (r.in_place) {
                EXPECT_EQ(now_st.st_ino, old.st_ino) << "written in place";
            } else if (existed) {
                EXPECT_NE(now_st.st_ino, old.st_ino) << "replaced through a new file";
            }
            if (r.target == TWO_LINKS) {
                EXPECT_EQ(get(t + "/other-name.bin"), chip_code());
            }
            EXPECT_EQ(after.size(), before.size() + (existed ? 0 : 1)) << names(after);
        }
    }
    EXPECT_GE(n, 12);
}

} // namespace
