// SPDX-License-Identifier: GPL-2.0-or-later
// The bench as the one-shot tests run chipburn-sim on it: a scratch folder
// with the chip file, runs with their input, outputs, trace and the chip
// after, and what the tests read out of a trace.
#ifndef CHIPBURN_TEST_ONESHOT_RUNS_H
#define CHIPBURN_TEST_ONESHOT_RUNS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace runs {

using bytes = std::vector<unsigned char>;

inline const size_t SIZE = 2048;

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string str(const bytes &b)
{
    return std::string(b.begin(), b.end());
}

// The test's images: A, a pattern with no run of 0xFF; B, A with 124
// bytes changed; S, A's first 100 bytes.
inline bytes image_a()
{
    bytes a(SIZE);
    for (size_t i = 0; i < SIZE; i++)
        a[i] = (unsigned char)((i * 37 + (i >> 8) * 11 + 5) & 0xFF);
    return a;
}

inline bytes image_b()
{
    bytes b = image_a();
    for (size_t i = 0; i < 124; i++)
        b[0x10 + i * 16] ^= 0x5A;
    return b;
}

inline bytes erased()
{
    return bytes(SIZE, 0xFF);
}

// How many bytes differ, as a decimal text.
inline std::string differing(const bytes &x, const bytes &y)
{
    int n = 0;
    for (size_t i = 0; i < SIZE; i++)
        n += x[i] != y[i];
    return std::to_string(n);
}

inline bytes both(const bytes &x, const bytes &y) // what programming y over x leaves
{
    bytes r(SIZE);
    for (size_t i = 0; i < SIZE; i++)
        r[i] = x[i] & y[i];
    return r;
}

// Intel HEX of the first n bytes of b, 16 to a record.
inline std::string hex_of(const bytes &b, size_t n, size_t at = 0)
{
    std::string out;
    char line[64];
    for (size_t a = 0; a < n; a += 16) {
        size_t k = n - a < 16 ? n - a : 16;
        unsigned sum = (unsigned)k + ((at + a) >> 8) + ((at + a) & 0xFF);
        int p = snprintf(line, sizeof line, ":%02X%04X00", (unsigned)k, (unsigned)(at + a));
        for (size_t i = 0; i < k; i++) {
            p += snprintf(line + p, sizeof line - p, "%02X", b[a + i]);
            sum += b[a + i];
        }
        snprintf(line + p, sizeof line - p, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out += line;
    }
    return out + ":00000001FF\n";
}

struct chip {
    bytes code;
    int lock; // bit 0 lock bit 1, bit 1 lock bit 2
};

struct outcome {
    int status = -1;
    std::string out, err, trace;
    chip after;
    bool bench_started = false;
};

struct bench {
    std::string dir;
    bench()
    {
        char t[] = "/tmp/chipburn-oneshot-XXXXXX";
        EXPECT_NE(mkdtemp(t), nullptr);
        dir = t;
    }
    ~bench() { EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }

    std::string at(const std::string &name) const { return dir + "/" + name; }

    void put_chip(const chip &c) const
    {
        spit(at("chip.sim"), str(c.code) + std::string(1, (char)c.lock));
    }

    // In the child: chipburn-sim with args on this bench's chip file and
    // trace, the virtual clock and env added; never returns.
    void exec_sim(const std::vector<std::string> &args, const std::vector<std::string> &env) const
    {
        setenv("CHIPBURN_SIM_CLOCK", "virtual", 1);
        setenv("CHIPBURN_SIM_CHIP", at("chip.sim").c_str(), 1);
        setenv("CHIPBURN_SIM_TRACE", at("trace").c_str(), 1);
        for (auto &e : env)
            putenv(strdup(e.c_str()));
        std::vector<char *> argv;
        argv.push_back((char *)SIM_BIN);
        for (auto &a : args)
            argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(SIM_BIN, argv.data());
        _exit(127);
    }

    // chipburn-sim with args, the input given, in dir.
    outcome run(const std::vector<std::string> &args, const std::string &input = "",
                const std::vector<std::string> &env = {}) const
    {
        spit(at(".in"), input);
        pid_t pid = fork();
        if (pid == 0) {
            int in = open(at(".in").c_str(), O_RDONLY);
            int out = open(at(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(at(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
                dup2(err, 2) < 0 || chdir(dir.c_str()) != 0)
                _exit(126);
            exec_sim(args, env);
        }
        outcome o;
        int ws = 0;
        EXPECT_EQ(waitpid(pid, &ws, 0), pid);
        o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 1000 + WTERMSIG(ws);
        o.out = slurp(at(".out"));
        o.err = slurp(at(".err"));
        struct stat st;
        o.bench_started = stat(at("trace").c_str(), &st) == 0;
        o.trace = slurp(at("trace"));
        unlink(at("trace").c_str());
        std::string c = slurp(at("chip.sim"));
        if (c.size() == SIZE + 1) {
            o.after.code.assign(c.begin(), c.begin() + SIZE);
            o.after.lock = (unsigned char)c[SIZE];
        }
        return o;
    }

    // chipburn-sim with args started in dir, as run does it but for its
    // input and output: its standard output a pipe the test reads, its
    // standard input a pipe the test writes (or the file at the path
    // input, "" for a pipe), standard error /dev/null. env after the bench's own
    // (CHIPBURN_SIM_CLOCK=real there takes the real clock).
    struct running {
        pid_t pid = -1;
        int in = -1;  // the write end of its input pipe, or -1
        int out = -1; // the read end of its output
        std::string text; // what it wrote so far

        // Reads until text holds s, or the output ends: whether it does.
        bool wait_for(const std::string &s)
        {
            char buf[256];
            ssize_t n;
            while (text.find(s) == std::string::npos && (n = read(out, buf, sizeof buf)) > 0)
                text.append(buf, (size_t)n);
            return text.find(s) != std::string::npos;
        }
        // Reads the rest, closes the pipes and waits: its wait status.
        int finish()
        {
            char buf[256];
            ssize_t n;
            while ((n = read(out, buf, sizeof buf)) > 0)
                text.append(buf, (size_t)n);
            close(out);
            if (in >= 0)
                close(in);
            int ws = 0;
            EXPECT_EQ(waitpid(pid, &ws, 0), pid);
            return ws;
        }
    };

    running start(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                  const std::string &input = "") const
    {
        running r;
        int in[2] = { -1, -1 }, out[2];
        EXPECT_EQ(pipe(out), 0);
        if (input.empty()) {
            EXPECT_EQ(pipe(in), 0);
        }
        r.pid = fork();
        if (r.pid == 0) {
            int from = input.empty() ? in[0] : open(input.c_str(), O_RDONLY);
            int null = open("/dev/null", O_RDWR);
            if (from < 0 || null < 0 || dup2(from, 0) < 0 || dup2(out[1], 1) < 0 || dup2(null, 2) < 0 ||
                chdir(dir.c_str()) != 0)
                _exit(126);
            if (in[1] >= 0)
                close(in[1]);
            close(out[0]);
            exec_sim(args, env);
        }
        if (in[0] >= 0)
            close(in[0]);
        close(out[1]);
        r.in = in[1];
        r.out = out[0];
        return r;
    }
};

// The trace's accesses: ("W D", value) and so on.
struct port_access {
    std::string what; // "W C", "W D", "R D"
    int value;
};

inline std::vector<port_access> accesses(const std::string &trace)
{
    std::vector<port_access> v;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string tick, rw, reg, val;
        if (!(l >> tick >> rw >> reg >> val) || (rw != "W" && rw != "R"))
            continue;
        v.push_back({ rw + " " + reg, (int)std::stoul(val, nullptr, 16) });
    }
    return v;
}

// The mode codes latched, in order: a write of 0x10 + mode to the data
// register followed by the latch clock (control 0D), as set_function
// makes it.
inline std::vector<int> modes(const std::string &trace)
{
    std::vector<port_access> v = accesses(trace);
    std::vector<int> m;
    for (size_t i = 0; i + 1 < v.size(); i++)
        if (v[i].what == "W D" && (v[i].value & 0xF0) == 0x10 && v[i + 1].what == "W C" &&
            v[i + 1].value == 0x0D)
            m.push_back(v[i].value & 0x0F);
    return m;
}

// A refused run: start-up's reset, the signature's mode and three reads,
// and no other value on the data lines (no mode, no byte, no RST level).
inline void expect_refused(const outcome &o)
{
    EXPECT_EQ(modes(o.trace), std::vector<int>{ 0 }) << o.trace;
    int reads = 0;
    for (const port_access &a : accesses(o.trace)) {
        if (a.what == "R D")
            reads++;
        if (a.what == "W D") {
            EXPECT_TRUE(a.value == 0xF7 || a.value == 0x10) << "data written: " << a.value;
        }
    }
    EXPECT_EQ(reads, 3);
}

inline const std::string SIG = "Signature: 1E 21 FF (AT89C2051)\n";
inline const std::string SUM_A = "Somma 0xFC00, CRC-32 0x8D26D017";
inline const std::string SUM_S = "Somma 0xC4C6, CRC-32 0x0180526E";

} // namespace runs

#endif
