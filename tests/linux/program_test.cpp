// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program on the fake ppdev system calls (chipburn-fakeport),
// driven through its standard input: the absent and the unusable port at
// start-up, a port failure during a command, and the port given back on
// every way out.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// A running chipburn-fakeport with pipes on its standard streams.
struct child {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    std::string stdout_text, stderr_text;
    std::string log_path;

    child(const std::vector<std::string> &args, const std::string &fake)
    {
        char tmpl[] = "/tmp/chipburn-fakeport-XXXXXX";
        int fd = mkstemp(tmpl);
        EXPECT_GE(fd, 0);
        close(fd);
        log_path = tmpl;
        int pin[2], pout[2], perr[2];
        EXPECT_EQ(pipe(pin), 0);
        EXPECT_EQ(pipe(pout), 0);
        EXPECT_EQ(pipe(perr), 0);
        pid = fork();
        if (pid == 0) {
            dup2(pin[0], 0);
            dup2(pout[1], 1);
            dup2(perr[1], 2);
            for (int p : { pin[0], pin[1], pout[0], pout[1], perr[0], perr[1] })
                close(p);
            setenv("CHIPBURN_FAKE_PP", fake.c_str(), 1);
            setenv("CHIPBURN_FAKE_PP_LOG", log_path.c_str(), 1);
            std::vector<char *> argv;
            std::string prog = FAKEPORT_BIN;
            argv.push_back(&prog[0]);
            std::vector<std::string> copy = args;
            for (auto &a : copy)
                argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(prog.c_str(), argv.data());
            _exit(127);
        }
        close(pin[0]);
        close(pout[1]);
        close(perr[1]);
        in = pin[1];
        out = pout[0];
        err = perr[0];
        signal(SIGPIPE, SIG_IGN);
    }

    ~child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : { in, out, err })
            if (fd >= 0)
                close(fd);
        unlink(log_path.c_str());
    }

    void type(const std::string &text)
    {
        EXPECT_EQ(write(in, text.data(), text.size()), (ssize_t)text.size());
    }

    void end_input()
    {
        close(in);
        in = -1;
    }

    // Reads from both outputs until stdout holds `until` (or, when it is
    // empty, until both close); false after 20 s.
    bool drain(const std::string &until = "")
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (until.empty() || stdout_text.find(until) == std::string::npos) {
            pollfd p[2] = { { out, POLLIN, 0 }, { err, POLLIN, 0 } };
            int open_fds = (out >= 0) + (err >= 0);
            if (open_fds == 0)
                return until.empty();
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (poll(p, 2, 100) < 0 && errno != EINTR)
                return false;
            for (int i = 0; i < 2; i++) {
                if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[4096];
                ssize_t n = read(p[i].fd, buf, sizeof buf);
                std::string &text = i == 0 ? stdout_text : stderr_text;
                if (n > 0) {
                    text.append(buf, (size_t)n);
                } else {
                    close(p[i].fd);
                    (i == 0 ? out : err) = -1;
                }
            }
        }
        return true;
    }

    // Waits for the end of the process; its exit status, or -1.
    int status()
    {
        EXPECT_TRUE(drain());
        int st = 0;
        EXPECT_EQ(waitpid(pid, &st, 0), pid);
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    strings log() const
    {
        strings lines;
        std::ifstream f(log_path);
        std::string line;
        while (std::getline(f, line))
            lines.push_back(line);
        return lines;
    }
};

int count_lines(const std::string &s)
{
    int n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

const char NO_PORT[] = "La Porta specificata non e' implementata.\n";
const char PROMPT[] = "Seleziona una lettera: ";

TEST(PpdevRun, AbsentPortPrintsTheLineAndEnds255)
{
    // Where there is no node, the error stream says which driver is missing
    // (the kernel lists its ports in /proc), and nothing is opened.
    const std::string PPDEV = " non esiste: manca il driver ppdev (rimedio: sudo modprobe ppdev)\n";
    const std::string NO_DRIVER = " non esiste: nessun driver della porta parallela (rimedio: sudo "
                                  "modprobe parport_pc ppdev)\n";
    struct {
        const char *arg, *fake;
        strings calls;
        std::string err;
    } cases[] = {
        { "1", "nodes=", {}, "/dev/parport0" + PPDEV },
        { "LPT2", "nodes=0", {}, "/dev/parport1" + PPDEV },
        { "1", "nodes= noproc=0 noproc=1", {}, "/dev/parport0" + NO_DRIVER },
        { "2", "nodes=0 noproc=1", {}, "/dev/parport1 non esiste: il kernel non ha la porta parport1.\n" },
        { "/dev/parport7", "", {}, "/dev/parport7 non esiste: il kernel non ha la porta parport7.\n" },
        { "/dev/usb/lp0", "", {}, "/dev/usb/lp0" + NO_DRIVER },
        { "2", "open=6", { "open /dev/parport1 fails 6" }, "" },
        { "1", "claim=19", { "open /dev/parport0", "flock", "PPCLAIM fails 19", "close" }, "" },
        { "1", "claim=6 noproc=0", { "open /dev/parport0", "flock", "PPCLAIM fails 6", "close" }, "" },
    };
    for (auto &c : cases) {
        child p({ c.arg }, c.fake);
        p.end_input();
        EXPECT_EQ(p.status(), 255) << c.arg << " " << c.fake;
        EXPECT_EQ(p.stdout_text, NO_PORT);
        EXPECT_EQ(p.stderr_text, c.err);
        EXPECT_EQ(p.log(), c.calls) << c.arg << " " << c.fake;
    }
}

TEST(PpdevRun, DeniedNodeNamesTheDeviceAndTheFixAndEnds255)
{
    child p({ "1" }, "open=13");
    // No input: the program ends before it reads any (typing could meet a
    // pipe that it has already closed).
    EXPECT_EQ(p.status(), 255);
    EXPECT_EQ(p.stdout_text, ""); // nothing after it: no power-up, no menu
    EXPECT_EQ(p.stderr_text, "Impossibile usare /dev/parport0: " + std::string(std::strerror(EACCES)) +
                                 " (rimedio: sudo usermod -aG lp $USER e un nuovo accesso;"
                                 " sudo modprobe ppdev)\n");
    EXPECT_EQ(p.log(), (strings{ "open /dev/parport0 fails 13" }));
}

TEST(PpdevRun, ResetReachesThePortAndXGivesItBack)
{
    child p({ "1" }, "");
    p.type("\nx\n\n");
    EXPECT_EQ(p.status(), 0);
    EXPECT_EQ(p.stderr_text, "");
    EXPECT_EQ(p.log(), (strings{ "open /dev/parport0", "flock", "PPCLAIM", "PPDATADIR 0", "PPWCONTROL 0D",
                                 "PPWDATA F7", "PPWCONTROL 0D", "PPWCONTROL 0F", "PPRELEASE",
                                 "close" }));
}

TEST(PpdevRun, PortNamesOpenTheirNode)
{
    // The port as the argument or after -P: a number, LPTn, or the path of a
    // ppdev node, which opens that node whatever digit its name holds.
    struct {
        std::vector<std::string> args;
        const char *fake;
        const char *node;
    } cases[] = {
        { { "1" }, "", "/dev/parport0" },
        { { "LPT2" }, "", "/dev/parport1" },
        { { "-P", "2" }, "", "/dev/parport1" },
        { { "--port=LPT1" }, "", "/dev/parport0" },
        { { "/dev/parport1" }, "", "/dev/parport1" },
        { { "-P", "/dev/parport1" }, "", "/dev/parport1" },
        { { "/dev/lp/port21" }, "file=/dev/lp/port21:0", "/dev/lp/port21" },
    };
    for (auto &c : cases) {
        child p(c.args, c.fake);
        p.type("\nx\n\n");
        EXPECT_EQ(p.status(), 0) << c.args[0];
        EXPECT_EQ(p.stderr_text, "");
        strings log = p.log();
        ASSERT_FALSE(log.empty()) << c.args[0];
        EXPECT_EQ(log.front(), std::string("open ") + c.node) << c.args[0];
    }
}

TEST(PpdevRun, OneShotRunOpensThePathItNames)
{
    // Nothing answers on the fake port (reads give FF): the signature is
    // an empty socket's, and the run is refused with 5 on that node.
    for (const char *port : { "/dev/parport1", "2" }) {
        child p({ "-P", port, "-w", "/nonexistent.bin" }, "");
        EXPECT_EQ(p.status(), 5) << port;
        EXPECT_EQ(p.stdout_text, "Signature: FF FF FF (nessun chip conosciuto)\n");
        strings log = p.log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "open /dev/parport1");
        EXPECT_EQ(strings(log.end() - 2, log.end()), (strings{ "PPRELEASE", "close" }));
    }
}

TEST(PpdevRun, FileThatIsNoPortEnds255)
{
    for (const char *arg : { "1", "/dev/null" }) {
        child p({ arg }, "file=/dev/parport0:x file=/dev/null:x");
        p.end_input();
        EXPECT_EQ(p.status(), 255) << arg;
        EXPECT_EQ(p.stdout_text, "");
        EXPECT_EQ(p.stderr_text, std::string("Impossibile usare ") +
                                     (arg[0] == '/' ? arg : "/dev/parport0") +
                                     ": non e' una porta parallela (dispositivo ppdev).\n");
        EXPECT_EQ(p.log(), strings{}) << arg;
    }
}

TEST(PpdevRun, EndOfInputGivesThePortBack)
{
    child p({ "2" }, "");
    p.type("\n");
    p.end_input();
    EXPECT_EQ(p.status(), 1);
    strings log = p.log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "open /dev/parport1");
    EXPECT_EQ(strings(log.end() - 2, log.end()), (strings{ "PPRELEASE", "close" }));
}

TEST(PpdevRun, StopSignalGivesThePortBack)
{
    for (int sig : { SIGTERM, SIGHUP }) {
        child p({ "1" }, "");
        p.type("\n");
        ASSERT_TRUE(p.drain(PROMPT));
        ASSERT_EQ(kill(p.pid, sig), 0);
        EXPECT_EQ(p.status(), 128 + sig);
        strings log = p.log();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(strings(log.end() - 2, log.end()), (strings{ "PPRELEASE", "close" }))
            << strsignal(sig);
    }
}

TEST(PpdevRun, PortFailureDuringACommandIsReportedOnceAfterIt)
{
    // The control register fails from the first write of the erase on.
    child p({ "1" }, "fail=PPWCONTROL:3:5");
    p.type("\nc\n\nx\n\n");
    EXPECT_EQ(p.status(), 0);
    EXPECT_EQ(count_lines(p.stderr_text), 1) << p.stderr_text;
    EXPECT_EQ(p.stderr_text.rfind("/dev/parport0: errore della porta: PPWCONTROL: " +
                                      std::string(std::strerror(EIO)),
                                  0),
              0u)
        << p.stderr_text;
    strings log = p.log();
    EXPECT_EQ(strings(log.end() - 2, log.end()), (strings{ "PPRELEASE", "close" }));
}

} // namespace
