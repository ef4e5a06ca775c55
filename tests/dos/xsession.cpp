// SPDX-License-Identifier: GPL-2.0-or-later
#include "xsession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace xs {

namespace {

using clock = std::chrono::steady_clock;

// The pointers lead into the strings of argv, so the result holds only while argv lives unchanged.
// The null at the end is what execvp takes as the end of the list.
std::vector<char *> c_args(const std::vector<std::string> &argv)
{
    std::vector<char *> a;
    for (const std::string &s : argv)
        a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    return a;
}

// In the child: what cannot be reported otherwise ends it with 127.
[[noreturn]] void exec_child(const std::vector<std::string> &argv)
{
    std::vector<char *> a = c_args(argv);
    // execvp comes back only when it failed. _exit rather than exit, so that the child neither
    // flushes its copy of the parent's stdio buffers nor runs the parent's exit handlers.
    execvp(a[0], a.data());
    _exit(127);
}

// Waits for pid up to until; false when it still runs then.
bool wait_until(pid_t pid, clock::time_point until, int *status)
{
    for (;;) {
        // With WNOHANG the call gives 0 while the process still runs, which leads on to the
        // deadline check. That check comes after the look, so even a deadline already past gets
        // one look at the process; stop relies on this to reap.
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR)
            return true; // not ours any more: nothing to wait for
        if (clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

int run(const std::vector<std::string> &argv, std::string *out, int limit)
{
    int fd[2];
    if (pipe(fd) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fd[0]);
        close(fd[1]);
        return -1;
    }
    if (pid == 0) {
        if (dup2(fd[1], 1) < 0)
            _exit(127);
        close(fd[0]);
        close(fd[1]);
        exec_child(argv);
    }
    // Without this close the parent would itself hold a write end, and read would never report end
    // of file.
    close(fd[1]);
    clock::time_point until = clock::now() + std::chrono::seconds(limit);
    out->clear();
    bool late = false;
    for (;;) {
        // Worked out anew each round, so neither output that trickles in nor an interrupted poll
        // stretches the limit.
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                       until - clock::now()).count();
        if (left <= 0) {
            late = true;
            break;
        }
        struct pollfd p = { fd[0], POLLIN, 0 };
        int n = poll(&p, 1, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // 0 is poll's timeout; a negative n is an error, after which the child is still given
            // its time to end.
            late = n == 0;
            break;
        }
        char buf[65536];
        ssize_t got = read(fd[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        out->append(buf, (size_t)got);
    }
    close(fd[0]);
    int status = 0;
    // End of file says only that the output was closed, so the exit is waited for separately: with
    // a limit of 20, output may last 20 s and the exit may come up to 22 s after the start. The
    // kill reaches this one process, which has no group of its own.
    if (late || !wait_until(pid, until + std::chrono::seconds(2), &status)) {
        if (kill(pid, SIGKILL) == 0)
            wait_until(pid, clock::now() + std::chrono::seconds(5), &status);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::string &log)
{
    pid_t pid = fork();
    // The parent returns at once, so a program that cannot be started still yields a pid; it shows
    // later as a process that ended with status 127.
    if (pid != 0)
        return pid < 0 ? -1 : pid;
    // Makes the group's number equal to the pid, which is why stop can signal the whole group as
    // -pid.
    if (setpgid(0, 0) != 0)
        _exit(127);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (fd < 0 || in < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || dup2(in, 0) < 0)
        _exit(127);
    // putenv keeps the pointer instead of copying; env outlives its use because exec_child never
    // returns. Being in the child, this leaves the caller's environment alone.
    for (const std::string &e : env) {
        if (putenv(const_cast<char *>(e.c_str())) != 0)
            _exit(127);
    }
    exec_child(argv);
}

bool running(pid_t pid, int *status)
{
    int st = 0;
    // This also reaps an ended process, so its status is handed out once: a later call returns
    // false and leaves *status as it was.
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == 0)
        return true;
    if (r == pid && status)
        *status = st;
    return false;
}

void stop(pid_t pid)
{
    // Covers the -1 of something never started; with 0, kill would signal the caller's own group.
    if (pid <= 0)
        return;
    int status = 0;
    if (kill(-pid, SIGTERM) != 0 && errno == ESRCH) {
        wait_until(pid, clock::now(), &status); // ended already: reap it
        return;
    }
    if (wait_until(pid, clock::now() + std::chrono::seconds(5), &status))
        return;
    if (kill(-pid, SIGKILL) == 0)
        wait_until(pid, clock::now() + std::chrono::seconds(5), &status);
}

pid_t start_xserver(std::string *err)
{
    // -displayfd: the server takes the first free display number itself
    // and writes it there once it accepts clients, so that runs side by
    // side never race for a number.
    int fd[2];
    if (pipe(fd) != 0) {
        *err = std::string("pipe: ") + strerror(errno);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        *err = std::string("fork: ") + strerror(errno);
        close(fd[0]);
        close(fd[1]);
        return -1;
    }
    if (pid == 0) {
        if (setpgid(0, 0) != 0)
            _exit(127);
        // Only the read end is closed here: the write end must stay open across the exec, as its
        // number goes to Xvfb.
        close(fd[0]);
        int in = open("/dev/null", O_RDWR);
        if (in < 0 || dup2(in, 0) < 0 || dup2(in, 1) < 0 || dup2(in, 2) < 0)
            _exit(127);
        std::string dfd = std::to_string(fd[1]);
        exec_child({ "Xvfb", "-displayfd", dfd, "-screen", "0", "800x600x24",
                     "-nolisten", "tcp", "-noreset" });
    }
    // With the parent's write end gone, an Xvfb that dies early ends the loop through end of file
    // instead of after 30 s.
    close(fd[1]);
    std::string number;
    clock::time_point until = clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos) {
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(
                       until - clock::now()).count();
        struct pollfd p = { fd[0], POLLIN, 0 };
        // A negative timeout would make poll wait without end, so time run out counts as a
        // timeout.
        int n = left > 0 ? poll(&p, 1, left) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        char c;
        if (n <= 0 || read(fd[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(fd[0]);
    if (number.find('\n') == std::string::npos) {
        *err = "Xvfb did not report its display";
        stop(pid);
        return -1;
    }
    // Drops the newline: "99\n" becomes DISPLAY ":99". Programs started through run and spawn
    // inherit it, so the server has to come first.
    number.pop_back();
    if (setenv("DISPLAY", (":" + number).c_str(), 1) != 0) {
        *err = "setenv DISPLAY failed";
        stop(pid);
        return -1;
    }
    return pid;
}

std::string find_window(const std::string &name, int limit)
{
    clock::time_point until = clock::now() + std::chrono::seconds(limit);
    do {
        std::string out;
        // No match gives a nonzero status and another try. The name is part of a regular
        // expression, and of several matches the first line's id is taken.
        if (run({ "xdotool", "search", "--name", "^" + name }, &out) == 0) {
            std::string id = out.substr(0, out.find('\n'));
            if (!id.empty())
                return id;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (clock::now() < until);
    return "";
}

bool focus(const std::string &window)
{
    std::string out;
    return run({ "xdotool", "windowfocus", "--sync", window }, &out) == 0;
}

bool keys(const std::vector<std::string> &names)
{
    std::vector<std::string> argv = { "xdotool", "key", "--delay", "40" };
    argv.insert(argv.end(), names.begin(), names.end());
    std::string out;
    return run(argv, &out) == 0;
}

bool shot(const std::string &window, image *img)
{
    std::string ppm;
    if (run({ "import", "-window", window, "-depth", "8", "ppm:-" }, &ppm) != 0)
        return false;
    // P6, width, height, 255, one blank, then the pixels.
    int w = 0, h = 0, max = 0, used = 0;
    // %n is not counted in sscanf's result, hence 3. For "P6\n640 400\n255\n" used is 14, so the
    // pixels start at 15 and 768000 bytes must follow.
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255 ||
        w <= 0 || h <= 0)
        return false;
    size_t start = (size_t)used + 1;
    size_t size = (size_t)w * (size_t)h * 3;
    if (ppm.size() < start + size)
        return false;
    // Set only after all checks, so a failed shot leaves the caller's earlier image whole.
    img->w = w;
    img->h = h;
    img->rgb.assign(ppm.begin() + (long)start, ppm.begin() + (long)(start + size));
    return true;
}

bool save_png(const std::string &window, const std::string &path)
{
    std::string out;
    return run({ "import", "-window", window, path }, &out) == 0;
}

} // namespace xs
