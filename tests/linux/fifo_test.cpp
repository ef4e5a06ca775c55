// SPDX-License-Identifier: GPL-2.0-or-later
// L and S naming a FIFO or a pipe, with the whole program (chipburn-sim,
// typed at through a pipe): the peer may come late, a missing peer gives
// the error text after the wait's limit, and SIGTERM or SIGHUP end the
// wait at once, leaving through the shut-down sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

typedef std::vector<unsigned char> bytes;
typedef std::chrono::steady_clock steady;

const char FILE_ERROR[] = "Errore nell'apertura o lettura del file.\n";
const char SHUTDOWN[] = "PROCEDURA DI CHIUSURA";
const double WAIT_LIMIT = 10.0; // seconds without progress before a file fails

bytes image()
{
    bytes b(2048);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)(i * 11 + 3);
    return b;
}

std::string slurp(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

double since(steady::time_point t0)
{
    return std::chrono::duration<double>(steady::now() - t0).count();
}

struct Folder {
    char path[64] = "/tmp/chipburn-fifo-XXXXXX";
    Folder() { EXPECT_NE(mkdtemp(path), nullptr); }
    ~Folder()
    {
        std::string cmd = std::string("rm -rf ") + path;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    std::string operator/(const std::string &name) const { return std::string(path) + "/" + name; }
};

// chipburn-sim in a folder, its input a pipe held here, its output in the
// folder's files out and err.
struct Program {
    const Folder &dir;
    pid_t pid = -1;
    int in = -1;

    explicit Program(const Folder &d, const std::string &shell = "") : dir(d)
    {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.path) != 0 || dup2(p[0], 0) < 0)
                _exit(120);
            int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
                _exit(121);
            close(p[0]);
            close(p[1]);
            setenv("CHIPBURN_SIM_CLOCK", "virtual", 1);
            if (shell.empty())
                execl(CHIPBURN_SIM, CHIPBURN_SIM, "1", (char *)nullptr);
            else
                execl("/bin/bash", "bash", "-c", shell.c_str(), (char *)nullptr);
            _exit(127);
        }
        close(p[0]);
        in = p[1];
        signal(SIGPIPE, SIG_IGN);
    }
    ~Program()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (in >= 0)
            close(in);
    }

    void type(const std::string &keys)
    {
        EXPECT_EQ(write(in, keys.data(), keys.size()), (ssize_t)keys.size());
    }
    std::string out() const { return slurp(dir / "out"); }

    // Waits until the output holds text n times; false after `seconds`.
    bool expect(const std::string &text, int n = 1, double seconds = 30)
    {
        auto t0 = steady::now();
        while (since(t0) < seconds) {
            std::string o = out();
            int found = 0;
            for (size_t at = o.find(text); at != std::string::npos; at = o.find(text, at + 1))
                found++;
            if (found >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The exit status, or -1 if the program is still running after `seconds`.
    int status(double seconds = 30)
    {
        auto t0 = steady::now();
        while (since(t0) < seconds) {
            int st;
            pid_t r = waitpid(pid, &st, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 200 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
};

// Whether process pid has the file `name` open.
bool holds(pid_t pid, const std::string &name)
{
    for (int fd = 3; fd < 64; fd++) {
        char link[4096];
        std::string p = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        ssize_t n = readlink(p.c_str(), link, sizeof link - 1);
        if (n > 0 && std::string(link, (size_t)n) == name)
            return true;
    }
    return false;
}

// Waits until the program sleeps (state S) holding name open, or, when
// name is empty, sleeps at all.
bool sleeps_in_wait(pid_t pid, const std::string &name)
{
    auto t0 = steady::now();
    while (since(t0) < 20) {
        std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        size_t paren = stat.rfind(')');
        bool sleeping = paren != std::string::npos && stat.compare(paren + 2, 1, "S") == 0;
        if (sleeping && (name.empty() || holds(pid, name)))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Fifo, APeerThatComesLateIsWaitedFor)
{
    Folder dir;
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "out.fifo").c_str(), 0644), 0);
    bytes img = image();
    Program p(dir);
    p.type("\nl\nin.fifo\n");
    ASSERT_TRUE(sleeps_in_wait(p.pid, dir / "in.fifo"));
    {
        std::ofstream w(dir / "in.fifo", std::ios::binary);
        w.write((const char *)img.data(), 1000);
        w.flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // a writer in two steps
        w.write((const char *)img.data() + 1000, (std::streamsize)img.size() - 1000);
    }
    ASSERT_TRUE(p.expect("File Caricato in memoria!\n")) << p.out();
    p.type("\ns\nout.fifo\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the reader comes late
    EXPECT_EQ(slurp(dir / "out.fifo"), std::string(img.begin(), img.end()));
    ASSERT_TRUE(p.expect("File salvato!\n")) << p.out();
    p.type("\nx\n\n");
    EXPECT_EQ(p.status(), 0);
}

// No peer at all: the error text after the limit, then the menu goes on.
// L and S wait side by side, each on a FIFO of its own.
TEST(Fifo, NoPeerFailsAfterTheLimit)
{
    Folder ldir, sdir;
    ASSERT_EQ(mkfifo((ldir / "lonely.fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((sdir / "lonely.fifo").c_str(), 0644), 0);
    Program load(ldir), save(sdir);
    auto t0 = steady::now();
    load.type("\nl\nlonely.fifo\n");
    save.type("\ns\nlonely.fifo\n");
    for (Program *p : { &load, &save }) {
        ASSERT_TRUE(p->expect(FILE_ERROR, 1, 60)) << p->out();
        EXPECT_GE(since(t0), WAIT_LIMIT - 0.1);
        p->type("\nx\n\n");
        EXPECT_EQ(p->status(), 0) << p->out();
    }
}

// SIGTERM while L waits for a writer, SIGHUP while S waits for a reader:
// the wait ends at once, the command fails, and the run leaves as for any
// stop (the shut-down sequence, 128 + the signal).
TEST(Fifo, AStopEndsTheWaitAtOnce)
{
    struct {
        const char *keys;
        int sig;
        bool holds_fifo; // L holds the FIFO open while it waits
    } cases[] = {
        { "\nl\npeerless.fifo\n", SIGTERM, true },
        { "\ns\npeerless.fifo\n", SIGHUP, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        Folder dir;
        ASSERT_EQ(mkfifo((dir / "peerless.fifo").c_str(), 0644), 0);
        Program p(dir);
        p.type(c.keys);
        ASSERT_TRUE(p.expect("Nome del "));
        ASSERT_TRUE(sleeps_in_wait(p.pid, c.holds_fifo ? dir / "peerless.fifo" : ""));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // well inside the wait
        auto t0 = steady::now();
        ASSERT_EQ(kill(p.pid, c.sig), 0);
        EXPECT_EQ(p.status(), 128 + c.sig);
        EXPECT_LT(since(t0), WAIT_LIMIT - 1) << "the wait ran to its limit";
        std::string o = p.out();
        size_t err = o.find(FILE_ERROR);
        ASSERT_NE(err, std::string::npos) << o;
        EXPECT_NE(o.find(SHUTDOWN, err), std::string::npos) << o;
        EXPECT_EQ(o.find("Seleziona una lettera", err), std::string::npos) << "no menu after the stop";
    }
}

// L of a pipe named /dev/fd/N by the shell's process substitution, its
// writer slow to start.
TEST(Fifo, ProcessSubstitution)
{
    Folder dir;
    bytes img = image();
    std::ofstream(dir / "img.bin", std::ios::binary).write((const char *)img.data(), (std::streamsize)img.size());
    std::string shell = std::string("f() { echo \"$1\" >name; printf '\\nl\\n%s\\n\\ns\\ncopy.bin\\n\\nx\\n\\n' \"$1\" | ") + CHIPBURN_SIM +
                        " 1; }; f <(sleep 0.5; cat img.bin)";
    Program p(dir, shell);
    EXPECT_EQ(p.status(), 0) << p.out() << slurp(dir / "err");
    EXPECT_EQ(slurp(dir / "name").rfind("/dev/fd/", 0), 0u) << slurp(dir / "name");
    std::string o = p.out();
    EXPECT_NE(o.find("File Caricato in memoria!"), std::string::npos) << o;
    EXPECT_EQ(slurp(dir / "copy.bin"), std::string(img.begin(), img.end()));
}

} // namespace
