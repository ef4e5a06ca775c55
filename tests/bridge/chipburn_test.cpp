// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn itself on the bridge: the installed program, run as an operator
// runs it with the board's serial device as its port (-P serial:PATH), in
// one-shot runs and in the menu, the board the firmware in simavr on the
// bench. And the port's refusals, each
// with its remedy: no such device, no firmware answering, a device this
// user may not open (run as nobody), a file that is no serial device.
#include "board.h"
#include "../../sim/sim.h"
#include "../support/reachable.h"
#include "../support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct ran {
    int status = -1;
    std::string out, err;
};

// Runs chipburn with args, input on its standard input (from a file); as
// nobody when asked (a copy of the program that nobody can reach, from the
// root folder).
ran chipburn(const std::vector<std::string> &args, bool as_nobody = false, const std::string &input = "")
{
    char in_name[] = "/tmp/chipburn-input-XXXXXX";
    int in = mkstemp(in_name);
    if (in < 0 || write(in, input.data(), input.size()) != (ssize_t)input.size() ||
        lseek(in, 0, SEEK_SET) != 0)
        return ran();
    unlink(in_name);
    ran r;
    std::string prog = as_nobody ? reachable(CHIPBURN_BIN) : CHIPBURN_BIN;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return r;
    struct passwd *pw = as_nobody ? getpwnam("nobody") : nullptr;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        dup2(in, 0);
        close(out[0]);
        close(err[0]);
        if (pw && (chdir("/") != 0 || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 ||
                   setuid(pw->pw_uid) != 0))
            _exit(120);
        std::vector<char *> argv;
        argv.push_back(&prog[0]);
        std::vector<std::string> a = args;
        for (std::string &s : a)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        const char *env[] = { "LC_ALL=C", "PATH=/usr/bin:/bin", nullptr };
        execve(prog.c_str(), argv.data(), (char *const *)env);
        _exit(127);
    }
    close(in);
    close(out[1]);
    close(err[1]);
    struct pollfd p[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    int open_fds = 2;
    while (open_fds > 0 && poll(p, 2, 120000) > 0) {
        for (int i = 0; i < 2; i++) {
            if (!p[i].revents)
                continue;
            char buf[4096];
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(p[i].fd);
                p[i].fd = -1;
                open_fds--;
            } else {
                (i ? r.err : r.out).append(buf, (size_t)n);
            }
        }
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

class OnTheBridge : public Scratch {
protected:
    void TearDown() override
    {
        sim_stop();
        Scratch::TearDown();
    }
};

// The operator's power-up order (doc/bridge.md): the adapter is switched
// on after the program has opened the line, and off after it ends, so each
// run here is a bench of its own on the one chip file.
TEST_F(OnTheBridge, OneShotRunsAndTheMenuWriteVerifyAndRead)
{
    std::string chip = path("chip.sim");
    bytes image(300);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = (unsigned char)(i * 7 + 1);
    image[10] = 0xFF;
    size_t ff = (size_t)std::count(image.begin(), image.end(), 0xFF);
    write(path("fw.bin"), image);
    auto powered = [&](const std::function<void(const std::string &port)> &run) {
        sim_settings s;
        memset(&s, 0, sizeof s);
        s.virtual_clock = 1;
        s.chip = chip.c_str();
        ASSERT_EQ(sim_start(&s), 0) << sim_error();
        std::unique_ptr<Board> board(new Board(BRIDGE_ELF));
        run(board->device());
        board->inspect([&](const Board::seen &seen) {
            EXPECT_EQ(sim_nfindings(), 0) << (sim_nfindings() ? sim_finding(0)->text : "");
            EXPECT_EQ(seen.lost, 0u);
            EXPECT_EQ(seen.resets, 1);
            EXPECT_EQ(sim_rst(), 5); // a reading operation last: the read mode latched
        });
        board.reset();
        sim_stop();
    };

    powered([&](const std::string &port) {
        ran w = chipburn({ "-P", port, "-w", path("fw.bin"), "-c", path("fw.bin") });
        EXPECT_EQ(w.status, 0) << w.err;
        EXPECT_TRUE(has(w.out, "Signature: 1E 21 FF (AT89C2051)\n")) << w.out;
        EXPECT_TRUE(has(w.out, "Programmati " + std::to_string(300 - ff) + " byte da " + path("fw.bin") +
                                   " (" + std::to_string(1748 + ff) + " byte FF saltati).\n"))
            << w.out;
        EXPECT_TRUE(has(w.out, "Verifica OK")) << w.out;
        const std::string padded = path("fw.bin") + ": 300 byte dei 2048 dell'AT89C2051: il resto e' FF.\n";
        EXPECT_EQ(w.err, padded + padded); // -w's file, then -c's
    });
    powered([&](const std::string &port) {
        ran rd = chipburn({ "-P", port, "-q", "-r", path("back.bin") });
        EXPECT_EQ(rd.status, 0) << rd.err;
        EXPECT_EQ(rd.err, "");
    });
    // The menu on the board: J, then X.
    powered([&](const std::string &port) {
        ran m = chipburn({ "-P", port }, false, "\nJ\n\nX\n\n");
        EXPECT_EQ(m.status, 0) << m.err;
        EXPECT_TRUE(has(m.out, "signature byte 1:  1E\nsignature byte 2:  21\nsignature byte 3:  FF\n"))
            << m.out;
        EXPECT_TRUE(has(m.out, "PROCEDURA DI CHIUSURA")) << m.out;
        EXPECT_EQ(m.err, "");
    });
    bytes back = read(path("back.bin"));
    ASSERT_EQ(back.size(), 2048u);
    EXPECT_EQ(bytes(back.begin(), back.begin() + 300), image);
    EXPECT_EQ(bytes(back.begin() + 300, back.end()), bytes(2048 - 300, 0xFF));
}

TEST_F(OnTheBridge, RefusedPortsSayWhyAndWhatToDo)
{
    // A pseudo-terminal with nothing at its far end: no hello comes.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    write(path("plain"), bytes{ 1, 2, 3 });
    const std::string NO_PORT = "La Porta specificata non e' implementata.\n";

    struct row {
        const char *name;
        std::string port;
        bool as_nobody;
        std::string err;
    } rows[] = {
        { "no such device", "serial:" + path("ttyUSB9"), false,
          "serial:" + path("ttyUSB9") + " non esiste: la scheda del ponte e' collegata alla USB?\n" + NO_PORT },
        { "no firmware", "serial:" + slave, false,
          "serial:" + slave + ": il ponte non risponde (il firmware chipburn-bridge.hex e' caricato "
                              "sulla scheda?)\n" + NO_PORT },
        { "not this user's", "serial:" + slave, true,
          "Impossibile usare serial:" + slave + ": Permission denied (rimedio: sudo usermod -aG "
                                                "dialout $USER e un nuovo accesso)\n" },
        { "no serial device", "serial:" + path("plain"), false,
          "Impossibile usare serial:" + path("plain") + ": non e' una porta seriale.\n" },
    };
    ASSERT_EQ(chmod(slave.c_str(), 0600), 0); // root's alone
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        ran got = chipburn({ "-P", r.port, "-s" }, r.as_nobody);
        EXPECT_EQ(got.status, 255);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, r.err);
    }
    close(master);
}

}
