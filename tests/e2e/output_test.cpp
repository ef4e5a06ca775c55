// SPDX-License-Identifier: GPL-2.0-or-later
// Output that the terminal or the pipe does not take, output that fails,
// and input that never ends.
#include "operator.h"
#include "../support/reachable.h"
#include "../../platform/platform.h"
#include "../../timing/timing.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char CHIP[] = "at89c2051.sim";
const unsigned long long SLACK = TICK_HZ / 4; // 0.25 s: a busy machine, not a held write

// The longest time between two port accesses while RST is at 12 V, in
// ticks, and the number of times RST went to 12 V, from a trace. The
// adapter's latch takes the data lines when control bit 1 rises; latch
// bit 4 low is 12 V unless bits 5-7 are all set (0 V).
struct Gaps {
    unsigned long long longest = 0;
    int spans = 0;
};

Gaps gaps_at_12v(const std::string &trace)
{
    Gaps g;
    std::istringstream in(trace);
    std::string line;
    unsigned data = 0, control = 0x0C, latch = 0xFF;
    unsigned long long last = 0;
    bool at12 = false;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        unsigned long long tick;
        char rw, reg;
        std::string hex;
        if (!(l >> tick >> rw) || rw == '!' || !(l >> reg >> hex))
            continue;
        if (at12)
            g.longest = std::max(g.longest, tick - last);
        last = tick;
        unsigned v = (unsigned)std::stoul(hex, nullptr, 16);
        if (rw == 'W' && reg == 'D') {
            data = v;
        } else if (rw == 'W') {
            if (!(control & 2) && (v & 2))
                latch = data;
            control = v;
        }
        bool now12 = (latch & 0xE0) != 0xE0 && !(latch & 0x10);
        g.spans += now12 && !at12;
        at12 = now12;
    }
    return g;
}

std::string text_of(const std::vector<unsigned char> &v)
{
    return std::string(v.begin(), v.end());
}

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// chipburn-sim 1 in dir with the given descriptors as 0 and 1 (-1: closed).
pid_t spawn(const Scratch &dir, int in, int out, std::vector<std::string> env,
            const std::function<void()> &in_child = nullptr, const std::string &binary = sim_binary())
{
    std::vector<std::string> args{binary, "1"};
    env.push_back("PATH=/usr/bin:/bin");
    env = with_sanitizer_options(env);
    std::vector<char *> av = exec_strings(args), ev = exec_strings(env);
    pid_t pid = fork();
    if (pid == 0) {
        if (in >= 0)
            dup2(in, 0);
        if (out >= 0)
            dup2(out, 1);
        if (in < 0)
            close(0);
        if (out < 0)
            close(1);
        if (in_child)
            in_child();
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        execve(av[0], av.data(), ev.data());
        _exit(127);
    }
    return pid;
}

// How pid ended: the exit status, or -signal; kills it after `seconds`.
int finish(pid_t pid, double seconds = 20)
{
    double end = now() + seconds;
    int st = 0;
    for (;;) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid)
            return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        if (now() > end) {
            ADD_FAILURE() << "still running after " << seconds << " s";
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -SIGKILL;
        }
        usleep(10000);
    }
}

// Waits until the file `name` in dir holds `needle` (at most `seconds`).
bool file_shows(const Scratch &dir, const std::string &name, const std::string &needle,
                double seconds = 20)
{
    double end = now() + seconds;
    while (text_of(dir.get(name)).find(needle) == std::string::npos) {
        if (now() > end)
            return false;
        usleep(20000);
    }
    return true;
}

void write_all(int fd, const std::string &s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = write(fd, s.data() + done, s.size() - done);
        ASSERT_GT(w, 0) << strerror(errno);
        done += (size_t)w;
    }
}

// Reads fd until `needle` has come `times` times in all that was read.
void read_until(int fd, std::string &got, const std::string &needle, int times = 1)
{
    auto count = [&] {
        int n = 0;
        for (size_t p = got.find(needle); p != std::string::npos; p = got.find(needle, p + 1))
            n++;
        return n;
    };
    while (count() < times) {
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            ADD_FAILURE() << "output ended before \"" << needle << "\":\n" << got;
            return;
        }
        got.append(buf, (size_t)n);
    }
}

// Waits, calling `look` in between, until the chip holds img: the bench
// saves the chip as soon as the adapter is back at rest, so P has ended
// False after `seconds`.
bool wait_programmed(const Scratch &dir, const std::vector<unsigned char> &img,
                     const std::function<void()> &look, double seconds = P_REAL_SECONDS)
{
    std::vector<unsigned char> want = chip_file(img);
    double end = now() + seconds;
    while (dir.get(CHIP) != want) {
        if (now() > end)
            return false;
        look();
    }
    return true;
}

// Bytes waiting in the pipe whose read end is fd; -1 if it does not tell.
int queued(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

void expect_no_held_write(const Scratch &dir)
{
    Gaps g = gaps_at_12v(text_of(dir.get("run.trace")));
    EXPECT_EQ(g.spans, 1);
    EXPECT_LE(g.longest, T_15MS + SLACK) << "a gap of " << (double)g.longest / TICK_HZ << " s at 12 V";
}

} // namespace

// P on the real clock at a terminal whose output is stopped: P runs as fast
// as ever (no gap at 12 V beyond its own waits), its text comes complete
// once the output flows again.
TEST(HeldOutput, StoppedTerminal)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(31);
    dir.put("image.bin", img);
    Launch how;
    how.env = {"CHIPBURN_SIM_TRACE=run.trace"};
    Terminal t(dir, how);
    power_up(t);
    t.type("l\n");
    t.expect("Nome del file: ");
    command(t, "image.bin");
    enter(t);
    t.hold_output();
    t.type("p\n");
    // P over while nothing came on the screen, which stays as it is: the
    // program's text waits for the terminal.
    size_t shown = t.raw().size();
    ASSERT_TRUE(wait_programmed(dir, img, [&] { t.idle(0.05); })) << "P did not end";
    t.idle(Terminal::QUIET);
    EXPECT_EQ(t.raw().size(), shown) << "the output was not held";
    EXPECT_EQ(t.text().find("Attendere"), std::string::npos) << "the output was not held";
    t.resume_output();
    EXPECT_EQ(without_long_pulses(t.expect(ENTER)),
              "p\nAttendere... Sto programmando il Chip!\nHo programmato il Chip!\n" + ENTER);
    enter(t);
    leave(t);
    EXPECT_EQ(dir.get(CHIP), chip_file(img));
    expect_no_held_write(dir);
}

// The same through a full pipe (`chipburn 1 | less` with less not
// reading): the text after the filler is complete and in order.
TEST(HeldOutput, FullPipe)
{
    Scratch dir;
    std::vector<unsigned char> img = pattern(32);
    dir.put("image.bin", img);
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0) << strerror(errno);
    pid_t pid = spawn(dir, in[0], out[1], {"CHIPBURN_SIM_TRACE=run.trace"});
    close(in[0]);
    std::string got;
    write_all(in[1], "\nl\nimage.bin\n\n");
    read_until(out[0], got, PROMPT, 2);
    // Fill the pipe (through an open of its own, so that the program's
    // descriptor stays as it was): nothing the program writes now can go in.
    close(out[1]);
    std::string self = "/proc/self/fd/" + std::to_string(out[0]);
    int fill = open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fill, 0) << strerror(errno);
    std::string filler(4096, '#');
    size_t filled = 0;
    for (ssize_t w; (w = write(fill, filler.data(), filler.size())) > 0;)
        filled += (size_t)w;
    close(fill);
    ASSERT_GT(filled, 0u);
    write_all(in[1], "p\n");
    // P over while the pipe stays as full as the filler left it: the
    // program's text waits for the reader.
    bool held = true;
    ASSERT_TRUE(wait_programmed(dir, img, [&] {
        held = held && queued(out[0]) == (int)filled;
        usleep(50000);
    })) << "P did not end";
    EXPECT_TRUE(held) << "the output was not held";
    size_t from = got.size() + filled;
    write_all(in[1], "\nx\n\n");
    close(in[1]);
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, (size_t)n);
    close(out[0]);
    EXPECT_EQ(finish(pid), 0);
    ASSERT_GT(got.size(), from);
    std::string after = without_long_pulses(got.substr(from));
    std::string want = "Attendere... Sto programmando il Chip!\nHo programmato il Chip!\n" + ENTER;
    EXPECT_EQ(after.substr(0, want.size()), want);
    EXPECT_EQ(dir.get(CHIP), chip_file(img));
    expect_no_held_write(dir);
}

// Console output that cannot be written ends the run at its next safe
// point with status 3, never by SIGPIPE; a closed descriptor is not taken
// by one of the bench's files. The trace and the VCD are those of a run
// whose input ended at the same point.
TEST(OutputFailure, EndsTheRunWithStatus3)
{
    enum Out { DEV_FULL, CLOSED, READER_GONE, IN_CLOSED };
    struct Case {
        const char *name;
        Out out;
        int status;
    } cases[] = {
        {"stdout to /dev/full", DEV_FULL, 3},
        {"stdout closed", CLOSED, 3},
        {"stdout a pipe nobody reads", READER_GONE, 3},
        {"stdin closed", IN_CLOSED, 1},
    };
    std::vector<std::string> env{"CHIPBURN_SIM_CLOCK=virtual", "CHIPBURN_SIM_TRACE=run.trace",
                                 "CHIPBURN_SIM_VCD=run.vcd"};
    Scratch ref;
    int null_in = open("/dev/null", O_RDONLY), null_out = open("/dev/null", O_WRONLY);
    ASSERT_EQ(finish(spawn(ref, null_in, null_out, env)), 1);
    close(null_in);
    close(null_out);
    ASSERT_FALSE(ref.get("run.vcd").empty());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch dir;
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        write_all(in[1], "\nz\n\nx\n\n");
        close(in[1]);
        int out = -1;
        if (c.out == DEV_FULL || c.out == IN_CLOSED) {
            out = open(c.out == DEV_FULL ? "/dev/full" : "/dev/null", O_WRONLY | O_CLOEXEC);
        } else if (c.out == READER_GONE) {
            int p[2];
            ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
            close(p[0]);
            out = p[1];
        }
        pid_t pid = spawn(dir, c.out == IN_CLOSED ? -1 : in[0], out, env);
        close(in[0]);
        if (out >= 0)
            close(out);
        EXPECT_EQ(finish(pid), c.status);
        EXPECT_TRUE(dir.get("run.trace") == ref.get("run.trace")) << text_of(dir.get("run.trace"));
        EXPECT_TRUE(dir.get("run.vcd") == ref.get("run.vcd"));
        EXPECT_FALSE(dir.exists(CHIP));
    }
}

// A line that never ends (cat /dev/zero | chipburn-sim 1) still lets a
// stop signal end the run through the shut-down sequence; a very long line
// is read whole and the next answer still counts.
TEST(EndlessInput, StopStillEndsTheRun)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        Scratch dir;
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        pid_t writer = fork();
        if (writer == 0) {
            static char zeros[65536];
            for (;;) {
                if (write(in[1], zeros, sizeof zeros) < 0)
                    _exit(0);
            }
        }
        close(in[1]);
        std::string out_path = dir.file("out");
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        pid_t pid = spawn(dir, in[0], out, {"CHIPBURN_SIM_CLOCK=virtual"});
        close(in[0]);
        close(out);
        // The menu stands, and the program reads the line that never ends.
        EXPECT_TRUE(file_shows(dir, "out", PROMPT)) << text_of(dir.get("out"));
        ASSERT_EQ(kill(pid, sig), 0);
        EXPECT_EQ(finish(pid, 10), 128 + sig);
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
        std::string text = text_of(dir.get("out"));
        ASSERT_GE(text.size(), POWER_DOWN.size());
        EXPECT_EQ(text.substr(text.size() - POWER_DOWN.size()), POWER_DOWN);
    }

    Scratch dir;
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    std::string out_path = dir.file("out");
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    pid_t pid = spawn(dir, in[0], out, {"CHIPBURN_SIM_CLOCK=virtual"});
    close(in[0]);
    close(out);
    write_all(in[1], "\n" + std::string(20 << 20, 'a') + "\nz\n\nx\n\n");
    close(in[1]);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_NE(text_of(dir.get("out")).find("Memoria caricata con FF!"), std::string::npos);
}

// The program run as another user on an output that this user may not open
// again by its name (root's pipe, root's terminal, as under sudo -u or
// setpriv), the terminal its controlling terminal or not: while P runs
// three times, the status flags of the output's open file, which the shell
// shares, never change (sampled throughout), and all of the text comes.
TEST(SharedOutput, StatusFlagsNeverChange)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the program as another user";
    struct passwd *pw = getpwnam("nobody");
    ASSERT_NE(pw, nullptr);
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    enum Kind { PIPE, TTY, OTHER_TTY };
    for (Kind k : {PIPE, TTY, OTHER_TTY}) {
        SCOPED_TRACE(k == PIPE ? "pipe" : k == TTY ? "controlling terminal" : "terminal, not the controlling one");
        Scratch dir;
        ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
        std::vector<unsigned char> img = pattern(40 + k);
        dir.put("image.bin", img);
        ASSERT_EQ(chmod(dir.file("image.bin").c_str(), 0644), 0);
        int in[2], rd = -1, wr = -1; // the test's end of the output, and the shared one
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        if (k == PIPE) {
            int out[2];
            ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
            rd = out[0];
            wr = out[1];
        } else {
            rd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_TRUE(rd >= 0 && grantpt(rd) == 0 && unlockpt(rd) == 0);
            wr = open(ptsname(rd), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(wr, 0);
        }
        int flags = fcntl(wr, F_GETFL);
        ASSERT_GE(flags, 0);
        pid_t pid = spawn(dir, in[0], wr, {"CHIPBURN_SIM_CLOCK=virtual"}, [&] {
            if (k != PIPE && setsid() < 0)
                _exit(122);
            if (k == TTY && ioctl(1, TIOCSCTTY, 0) != 0)
                _exit(123);
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(124);
        }, reachable(sim_binary()));
        close(in[0]);
        write_all(in[1], "\nl\nimage.bin\n\np\n\np\n\np\n\nx\n\n");
        close(in[1]);
        std::string got;
        int changed = 0, st = -1;
        double end = now() + 60;
        for (;;) {
            changed += fcntl(wr, F_GETFL) != flags;
            struct pollfd p = {rd, POLLIN, 0};
            char buf[4096];
            ssize_t n;
            if (poll(&p, 1, 0) > 0 && (n = read(rd, buf, sizeof buf)) > 0)
                got.append(buf, (size_t)n);
            if (waitpid(pid, &st, WNOHANG) == pid)
                break;
            if (now() > end) {
                ADD_FAILURE() << "still running";
                kill(pid, SIGKILL);
                waitpid(pid, &st, 0);
                break;
            }
        }
        for (struct pollfd p = {rd, POLLIN, 0}; poll(&p, 1, 100) > 0;) {
            char buf[4096];
            ssize_t n = read(rd, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, (size_t)n);
        }
        close(rd);
        close(wr);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        EXPECT_EQ(changed, 0) << "samples with the shared status flags changed";
        size_t done = 0;
        for (size_t at = got.find("Ho programmato il Chip!"); at != std::string::npos;
             at = got.find("Ho programmato il Chip!", at + 1))
            done++;
        EXPECT_EQ(done, 3u) << got;
        EXPECT_NE(got.find("PROCEDURA DI CHIUSURA"), std::string::npos) << got;
        EXPECT_EQ(dir.get(CHIP), chip_file(img));
    }
}
