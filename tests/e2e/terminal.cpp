// SPDX-License-Identifier: GPL-2.0-or-later
#include "terminal.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

std::string sim_binary()
{
    return CHIPBURN_SIM_BINARY;
}

std::vector<std::string> with_sanitizer_options(std::vector<std::string> env)
{
    for (char **e = environ; *e; e++)
        if (strncmp(*e, "ASAN_OPTIONS=", 13) == 0 || strncmp(*e, "UBSAN_OPTIONS=", 14) == 0)
            env.push_back(*e);
    return env;
}

std::vector<char *> exec_strings(std::vector<std::string> &v)
{
    std::vector<char *> p;
    for (auto &s : v)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// --- scratch folder --------------------------------------------------------

Scratch::Scratch()
{
    char tmpl[] = "/tmp/chipburn-e2e.XXXXXX";
    char *p = mkdtemp(tmpl);
    if (!p)
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    path_ = p ? p : "/nonexistent";
}

Scratch::~Scratch()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void Scratch::put(const std::string &name, const std::vector<unsigned char> &bytes) const
{
    std::ofstream f(file(name), std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

std::vector<unsigned char> Scratch::get(const std::string &name) const
{
    std::ifstream f(file(name), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), {});
}

bool Scratch::exists(const std::string &name) const
{
    return access(file(name).c_str(), F_OK) == 0;
}

std::vector<unsigned char> chip_file(const std::vector<unsigned char> &code, int lock)
{
    std::vector<unsigned char> f(code);
    f.resize(2048, 0xFF);
    f.push_back((unsigned char)lock);
    return f;
}

std::vector<unsigned char> pattern(unsigned seed)
{
    std::vector<unsigned char> v(2048);
    unsigned x = seed * 2654435761u + 1;
    for (auto &b : v) {
        x = x * 1103515245u + 12345u;
        b = (unsigned char)(x >> 16);
    }
    return v;
}

std::string Outcome::str() const
{
    switch (kind) {
    case RUNNING: return "still running";
    case EXITED: return "exit status " + std::to_string(value);
    case KILLED: return "killed by signal " + std::to_string(value) + " (" + strsignal(value) + ")";
    case STOPPED: return "stopped by signal " + std::to_string(value) + " (" + strsignal(value) + ")";
    }
    return "?";
}

// --- the shell --------------------------------------------------------------

namespace {

struct Report {
    int kind;
    int value;
};

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

void write_all(int fd, const void *p, size_t n)
{
    const char *c = static_cast<const char *>(p);
    while (n > 0) {
        ssize_t w = write(fd, c, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        c += w;
        n -= (size_t)w;
    }
}

// The program's side, after fork: foreground job on the terminal, then
// exec. Only async-signal-safe calls from here on.
[[noreturn]] void exec_program(int tty, const std::string &dir, char **argv, char **envp,
                               const std::vector<int> &ignored, bool background, bool input_null)
{
    setpgid(0, 0);
    for (int sig : ignored)
        ::signal(sig, SIG_IGN);
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    if (!background)
        tcsetpgrp(tty, getpid());
    sigprocmask(SIG_SETMASK, &old, nullptr);
    int null = input_null ? open("/dev/null", O_RDONLY) : -1;
    dup2(null >= 0 ? null : tty, 0);
    if (null > 2)
        close(null);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2)
        close(tty);
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    execve(argv[0], argv, envp);
    _exit(127);
}

volatile pid_t job;
volatile sig_atomic_t fg_asked;

// A hang-up reaches the shell, the session's leader; like a login shell
// it passes it on to its job.
void pass_hang_up(int)
{
    if (job > 0)
        kill(job, SIGHUP);
}

// The test asks for fg (SIGUSR1).
void ask_fg(int)
{
    fg_asked = 1;
}

// The shell: a session of its own with the terminal as its controlling
// terminal, the program as its foreground job; reports the program's pid,
// then how it ended. A stopped program is killed and reported as stopped.
[[noreturn]] void run_shell(const char *slave_name, int report, const std::string &dir,
                            char **argv, char **envp, const Launch &how)
{
    setsid();
    int tty = open(slave_name, O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0)
        _exit(125);
    pid_t pid = fork();
    if (pid == 0)
        exec_program(tty, dir, argv, envp, how.ignored, how.background, how.input_null);
    job = pid;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = pass_hang_up;
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_handler = ask_fg; // no SA_RESTART: the wait below ends
    sigaction(SIGUSR1, &sa, nullptr);
    setpgid(pid, pid);
    Report r{0, pid};
    write_all(report, &r, sizeof r);
    bool stays_stopped = how.stays_stopped;
    for (;;) {
        if (fg_asked) {
            // A request that comes just before the wait is seen at the
            // next one: Terminal::foreground asks until it is done.
            fg_asked = 0;
            sigset_t ttou, old;
            sigemptyset(&ttou);
            sigaddset(&ttou, SIGTTOU);
            sigprocmask(SIG_BLOCK, &ttou, &old);
            tcsetpgrp(tty, pid);
            sigprocmask(SIG_SETMASK, &old, nullptr);
            kill(-pid, SIGCONT);
        }
        int st;
        pid_t w = waitpid(pid, &st, WUNTRACED);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            _exit(124);
        if (WIFSTOPPED(st) && stays_stopped)
            continue;
        if (WIFSTOPPED(st)) {
            r = Report{Outcome::STOPPED, WSTOPSIG(st)};
            write_all(report, &r, sizeof r);
            kill(pid, SIGKILL);
            kill(pid, SIGCONT);
            waitpid(pid, &st, 0);
            _exit(0);
        }
        if (WIFEXITED(st))
            r = Report{Outcome::EXITED, WEXITSTATUS(st)};
        else
            r = Report{Outcome::KILLED, WTERMSIG(st)};
        write_all(report, &r, sizeof r);
        _exit(0);
    }
}

} // namespace

// --- the terminal -----------------------------------------------------------

Terminal::Terminal(const Scratch &dir, const Launch &how)
{
    memset(&initial_, 0, sizeof initial_);
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << strerror(errno);
        return;
    }
    std::string slave_name = ptsname(master_);
    slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        ADD_FAILURE() << "open " << slave_name << ": " << strerror(errno);
        return;
    }
    struct winsize ws;
    memset(&ws, 0, sizeof ws);
    ws.ws_row = 25;
    ws.ws_col = 80;
    EXPECT_EQ(ioctl(slave_, TIOCSWINSZ, &ws), 0);
    // A terminal as a login shell leaves it: canonical, echo, signals on.
    struct termios t;
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    t.c_iflag = ICRNL | IXON | IUTF8;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ISIG | ICANON | IEXTEN | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    if (how.echo)
        t.c_lflag |= ECHO;
    if (!how.canonical)
        t.c_lflag &= ~ICANON;
    if (how.intr_undef)
        t.c_cc[VINTR] = _POSIX_VDISABLE;
    EXPECT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
    EXPECT_EQ(tcgetattr(slave_, &initial_), 0);
    // Output stopped as by a typed XOFF, but at once: a typed one waits for
    // the line discipline, which a busy machine may reach after the
    // program's first write. resume_output starts it again.
    if (how.xoff) {
        EXPECT_EQ(tcflow(slave_, TCOOFF), 0) << strerror(errno);
    }

    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return;
    }
    report_ = pipefd[0];

    std::vector<std::string> args{sim_binary()};
    args.insert(args.end(), how.args.begin(), how.args.end());
    std::vector<std::string> env =
        with_sanitizer_options({"PATH=/usr/bin:/bin", "TERM=xterm", "LANG=C.UTF-8"});
    env.insert(env.end(), how.env.begin(), how.env.end());
    std::vector<char *> argv = exec_strings(args), envp = exec_strings(env);

    shell_ = fork();
    if (shell_ == 0) {
        // The terminal's master side stays with the test alone: the line
        // hangs up when the test closes it.
        close(pipefd[0]);
        close(master_);
        close(slave_);
        run_shell(slave_name.c_str(), pipefd[1], dir.path(), argv.data(), envp.data(), how);
    }
    close(pipefd[1]);
    Report r{};
    ssize_t n;
    do {
        n = read(report_, &r, sizeof r);
    } while (n < 0 && errno == EINTR);
    if (n != (ssize_t)sizeof r || r.kind != 0) {
        ADD_FAILURE() << "the shell did not start the program";
        return;
    }
    pid_ = r.value;
}

Terminal::~Terminal()
{
    if (outcome_.kind == Outcome::RUNNING && pid_ > 0) {
        kill(pid_, SIGKILL);
        wait(5);
    }
    if (shell_ > 0)
        waitpid(shell_, nullptr, 0);
    if (master_ >= 0)
        close(master_);
    if (slave_ >= 0)
        close(slave_);
    if (report_ >= 0)
        close(report_);
}

// Reads output and the shell's reports for up to timeout_ms, returning
// early once something came.
void Terminal::pump(int timeout_ms)
{
    struct pollfd p[2];
    p[0] = {master_, POLLIN, 0};
    p[1] = {report_, POLLIN, 0};
    int nfds = outcome_.kind == Outcome::RUNNING ? 2 : 1;
    int r = poll(p, (nfds_t)nfds, timeout_ms);
    if (r <= 0)
        return;
    if (p[0].revents & POLLIN) {
        char buf[4096];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0)
            feed(buf, (size_t)n);
    }
    if (nfds == 2 && (p[1].revents & (POLLIN | POLLHUP))) {
        Report rep{};
        ssize_t n = read(report_, &rep, sizeof rep);
        if (n == (ssize_t)sizeof rep) {
            outcome_.kind = (Outcome::Kind)rep.kind;
            outcome_.value = rep.value;
        } else {
            outcome_.kind = Outcome::KILLED; // the shell itself died
            outcome_.value = 0;
        }
    }
}

void Terminal::feed(const char *p, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        char c = p[i];
        if (!esc_.empty()) {
            esc_ += c;
            bool csi = esc_.size() >= 2 && esc_[1] == '[';
            bool done = csi ? (esc_.size() > 2 && c >= 0x40 && c <= 0x7E) : esc_.size() == 2;
            if (done) {
                control(esc_);
                esc_.clear();
            }
            continue;
        }
        raw_ += c;
        if (c == '\033') {
            esc_ = c;
            continue;
        }
        if (c == '\r') {
            // Back to the start of the line (also the terminal's CR of CR LF).
            size_t nl = text_.rfind('\n');
            cursor_ = nl == std::string::npos ? 0 : nl + 1;
            if (cursor_ < last_clear_)
                cursor_ = last_clear_;
            continue;
        }
        if (c == '\n' || cursor_ >= text_.size()) {
            text_ += c; // a line end goes below the whole line
            cursor_ = text_.size();
        } else {
            text_[cursor_++] = c; // over what the line held
        }
    }
}

void Terminal::control(const std::string &seq)
{
    raw_ += seq.substr(1); // the escape itself is there already
    if (seq == "\033[K") {
        // Erase to the end of the line (the line is always the last one).
        text_.erase(cursor_);
        if (pos_ > text_.size())
            pos_ = text_.size();
        return;
    }
    if (seq == "\033[44m") {
        controls_.push_back("blue");
    } else if (seq == "\033[0m") {
        controls_.push_back("normal");
    } else if (seq == "\033[2J") {
        controls_.push_back("clear");
        last_clear_ = text_.size();
        cursor_ = text_.size();
    } else if (seq == "\033[H") {
        // cursor home: part of a clear
    } else {
        controls_.push_back("?" + seq.substr(1));
    }
}

std::string Terminal::screen() const
{
    return text_.substr(last_clear_);
}

int Terminal::clears() const
{
    int n = 0;
    for (auto &c : controls_)
        n += c == "clear";
    return n;
}

bool Terminal::sees(const std::string &needle, double seconds)
{
    double end = now() + seconds;
    for (;;) {
        size_t at = text_.find(needle, pos_);
        if (at != std::string::npos) {
            pos_ = at + needle.size();
            return true;
        }
        double left = end - now();
        if (left <= 0)
            return false;
        if (outcome_.kind != Outcome::RUNNING) {
            // Whatever was written before the end is still to be read.
            size_t before = text_.size();
            pump(50);
            if (text_.size() == before)
                return false;
            continue;
        }
        pump((int)(left * 1000) + 1);
    }
}

std::string Terminal::expect(const std::string &needle, double seconds)
{
    size_t from = pos_;
    if (sees(needle, seconds))
        return text_.substr(from, pos_ - from);
    ADD_FAILURE() << "waited for \"" << needle << "\" (" << outcome_.str()
                  << "); unread text:\n" << text_.substr(from);
    return "";
}

void Terminal::type(const std::string &keys)
{
    write_all(master_, keys.data(), keys.size());
}

void Terminal::hold_output()
{
    EXPECT_EQ(tcflow(slave_, TCOOFF), 0) << strerror(errno);
}

void Terminal::resume_output()
{
    EXPECT_EQ(tcflow(slave_, TCOON), 0) << strerror(errno);
}

bool Terminal::settle(const std::function<bool(const struct termios &)> &mode, double seconds)
{
    double end = now() + seconds;
    double calm_since = now();
    size_t seen = raw_.size();
    struct termios last;
    memset(&last, 0, sizeof last);
    for (;;) {
        pump(10);
        struct termios s;
        if (tcgetattr(slave_, &s) != 0) {
            ADD_FAILURE() << "tcgetattr: " << strerror(errno);
            return false;
        }
        bool calm = raw_.size() == seen && esc_.empty() && same_settings(s, last) &&
                    input_queue() == 0 && mode(s);
        double t = now();
        if (!calm) {
            calm_since = t;
            seen = raw_.size();
            last = s;
        } else if (t - calm_since >= QUIET) {
            return true;
        }
        if (outcome_.kind != Outcome::RUNNING || t >= end)
            return false;
    }
}

namespace {

bool any_mode(const struct termios &)
{
    return true;
}

bool single_keys(const struct termios &t)
{
    return !(t.c_lflag & (ICANON | ECHO));
}

bool line_editing(const struct termios &t)
{
    return (t.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
}

} // namespace

void Terminal::wait_input()
{
    EXPECT_TRUE(settle(any_mode)) << "no input wait (" << outcome_.str() << "): "
                                  << describe(settings()) << "; unread text:\n"
                                  << text_.substr(pos_);
}

void Terminal::wait_key()
{
    EXPECT_TRUE(settle(single_keys)) << "no key wait (" << outcome_.str() << "): "
                                     << describe(settings()) << "; unread text:\n"
                                     << text_.substr(pos_);
}

void Terminal::wait_line()
{
    EXPECT_TRUE(settle(line_editing)) << "no line read (" << outcome_.str() << "): "
                                      << describe(settings()) << "; unread text:\n"
                                      << text_.substr(pos_);
}

void Terminal::key(const std::string &keys)
{
    wait_key();
    type(keys);
}

void Terminal::line(const std::string &keys)
{
    wait_line();
    type(keys);
}

void Terminal::signal(int sig)
{
    ASSERT_GT(pid_, 0);
    ASSERT_EQ(kill(pid_, sig), 0) << strerror(errno);
}

void Terminal::foreground()
{
    ASSERT_GT(shell_, 0);
    for (double end = now() + 20; now() < end;) {
        ASSERT_EQ(kill(shell_, SIGUSR1), 0) << strerror(errno);
        pump(50);
        if (foreground_group() == pid_ && state() != 'T')
            return;
    }
    ADD_FAILURE() << "the shell did not give the terminal to the program";
}

pid_t Terminal::foreground_group() const
{
    // The eighth field of /proc/PID/stat, after the name in parentheses.
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return -1;
    size_t paren = line.rfind(')');
    std::istringstream rest(paren == std::string::npos ? "" : line.substr(paren + 2));
    std::string state;
    long ppid, pgrp, session, tty_nr, tpgid = -1;
    rest >> state >> ppid >> pgrp >> session >> tty_nr >> tpgid;
    return (pid_t)tpgid;
}

void Terminal::change(const std::function<void(struct termios &)> &how)
{
    struct termios t = settings();
    how(t);
    EXPECT_EQ(tcsetattr(slave_, TCSANOW, &t), 0) << strerror(errno);
}

void Terminal::hang_up()
{
    close(master_);
    master_ = -1;
}

void Terminal::idle(double seconds)
{
    double end = now() + seconds;
    for (double left = seconds; left > 0; left = end - now())
        pump((int)(left * 1000) + 1);
}

Outcome Terminal::wait(double seconds)
{
    double end = now() + seconds;
    while (outcome_.kind == Outcome::RUNNING) {
        double left = end - now();
        if (left <= 0)
            break;
        pump((int)(left * 1000) + 1);
    }
    // Drain what the program wrote before it ended.
    for (;;) {
        size_t before = text_.size();
        pump(20);
        if (text_.size() == before)
            break;
    }
    return outcome_;
}

struct termios Terminal::settings() const
{
    struct termios t;
    memset(&t, 0, sizeof t);
    EXPECT_EQ(tcgetattr(slave_, &t), 0);
    return t;
}

char Terminal::state() const
{
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return 0;
    size_t paren = line.rfind(')');
    if (paren == std::string::npos || paren + 2 >= line.size())
        return 0;
    return line[paren + 2];
}

int Terminal::input_queue() const
{
    int n = 0;
    if (ioctl(slave_, TIOCINQ, &n) != 0)
        return -1;
    return n;
}

bool same_settings(const struct termios &a, const struct termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describe(const struct termios &t)
{
    std::ostringstream s;
    s << std::hex << "iflag=" << t.c_iflag << " oflag=" << t.c_oflag << " cflag=" << t.c_cflag
      << " lflag=" << t.c_lflag << " cc=";
    for (unsigned i = 0; i < NCCS; i++)
        s << (unsigned)t.c_cc[i] << (i + 1 < NCCS ? "," : "");
    return s.str();
}
