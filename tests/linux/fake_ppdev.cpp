// SPDX-License-Identifier: GPL-2.0-or-later
#include "fake_ppdev.h"

#include "../../platform/linux/ppdev.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sstream>
#include <unistd.h>

namespace fakepp {

settings set;
std::vector<std::string> log;

static std::map<std::string, int> counts; // calls made, by request
static bool from_env_done;
static const int FD = 42;

void reset()
{
    set = settings();
    log.clear();
    counts.clear();
    from_env_done = true; // in-process tests set things themselves
}

bool setup(const std::string &text)
{
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        std::string key = word.substr(0, eq);
        std::string val = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (key == "nodes") {
            set.nodes = val;
        } else if (key == "open") {
            set.open_err = std::atoi(val.c_str());
        } else if (key == "lock") {
            set.lock_err = std::atoi(val.c_str());
            size_t colon = val.find(':');
            if (colon != std::string::npos)
                set.holder = std::atol(val.c_str() + colon + 1);
        } else if (key == "claim") {
            set.claim_err = std::atoi(val.c_str());
            size_t colon = val.find(':');
            if (colon != std::string::npos)
                set.claim_sig = std::atoi(val.c_str() + colon + 1);
        } else if (key == "file") {
            size_t colon = val.rfind(':');
            if (colon == std::string::npos)
                return false;
            std::string n = val.substr(colon + 1);
            set.files[val.substr(0, colon)] = n == "x" ? -1 : std::atoi(n.c_str());
        } else if (key == "noproc") {
            set.proc.erase("/proc/sys/dev/parport/parport" + val + "/base-addr");
        } else if (key == "release") {
            set.release_err = std::atoi(val.c_str());
        } else if (key == "fail") {
            std::istringstream f(val);
            std::string part;
            std::vector<std::string> parts;
            while (std::getline(f, part, ':'))
                parts.push_back(part);
            if (parts.size() < 2)
                return false;
            set.fail_req = parts[0];
            set.fail_from = std::atoi(parts[1].c_str());
            set.fail_err = parts.size() > 2 ? std::atoi(parts[2].c_str()) : EIO;
            set.fail_count = parts.size() > 3 ? std::atoi(parts[3].c_str()) : -1;
        } else {
            return false;
        }
    }
    return true;
}

// The program built on the fake takes its settings from the environment.
static void from_env()
{
    if (from_env_done)
        return;
    from_env_done = true;
    const char *text = std::getenv("CHIPBURN_FAKE_PP");
    if (text && !setup(text)) {
        std::fprintf(stderr, "fake ppdev: bad CHIPBURN_FAKE_PP: %s\n", text);
        std::exit(3);
    }
}

static void note(const std::string &line)
{
    log.push_back(line);
    const char *path = std::getenv("CHIPBURN_FAKE_PP_LOG");
    if (!path)
        return;
    // One write per line, straight to the file: nothing waits in a buffer
    // when the process ends.
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    std::string l = line + "\n";
    ssize_t n = write(fd, l.data(), l.size());
    close(fd);
    (void)n; // a lost line shows as a failing test
}

static int fail(const std::string &line, int err)
{
    note(line + " fails " + std::to_string(err));
    errno = err;
    return -1;
}

static const char *name_of(unsigned long req)
{
    switch (req) {
    case PPCLAIM: return "PPCLAIM";
    case PPRELEASE: return "PPRELEASE";
    case PPWDATA: return "PPWDATA";
    case PPRDATA: return "PPRDATA";
    case PPWCONTROL: return "PPWCONTROL";
    case PPDATADIR: return "PPDATADIR";
    default: return "?";
    }
}

} // namespace fakepp

using namespace fakepp;

// What the fake's file of that name is: 1 with *n (a port number, or -1
// for another kind of file), 0 when there is no such file.
static bool file_of(const char *node, int *n)
{
    auto it = set.files.find(node);
    if (it != set.files.end()) {
        *n = it->second;
        return true;
    }
    const char *prefix = "/dev/parport";
    size_t plen = std::strlen(prefix);
    if (std::strncmp(node, prefix, plen) != 0 || std::strlen(node) != plen + 1 ||
        set.nodes.find(node[plen]) == std::string::npos)
        return false;
    *n = node[plen] - '0';
    return true;
}

static std::string opened; // the node of FD

// Not logged: only what it leads to shows.
int pp_kind(const char *node, int fd, int *n)
{
    from_env();
    int k;
    if (fd >= 0 ? fd != FD : !file_of(node, &k)) {
        errno = fd >= 0 ? EBADF : ENOENT;
        return -1;
    }
    if (fd >= 0 && (!file_of(opened.c_str(), &k) || set.swapped))
        return PP_OTHER;
    if (k < 0)
        return PP_OTHER;
    *n = k;
    return PP_PORT;
}

int pp_open(const char *node)
{
    from_env();
    std::string line = std::string("open ") + node;
    int k;
    if (!file_of(node, &k))
        return fail(line, ENOENT);
    opened = node;
    if (set.open_err)
        return fail(line, set.open_err);
    note(line);
    return FD;
}

int pp_lock(int fd)
{
    from_env();
    if (fd != FD)
        return fail("flock", EBADF);
    if (set.lock_err)
        return fail("flock", set.lock_err);
    note("flock");
    return 0;
}

long pp_lock_holder(int fd)
{
    from_env();
    note("holder");
    return fd == FD ? set.holder : 0;
}

int pp_claim(int fd, int ms, int *sig)
{
    from_env();
    (void)ms; // the real wait is tried against the kernel
    *sig = 0;
    if (fd == FD && set.claim_err == EINTR)
        *sig = set.claim_sig;
    return pp_ioctl(fd, PPCLAIM, nullptr);
}

int pp_ioctl(int fd, unsigned long req, void *arg)
{
    from_env();
    std::string name = name_of(req);
    std::string line = name;
    char buf[8];
    if (req == PPWDATA || req == PPWCONTROL) {
        std::snprintf(buf, sizeof buf, " %02X", *(unsigned char *)arg);
        line += buf;
    } else if (req == PPDATADIR) {
        line += " " + std::to_string(*(int *)arg);
    }
    if (fd != FD)
        return fail(line, EBADF);
    int n = counts[name]++;
    if (req == PPCLAIM && set.claim_err)
        return fail(line, set.claim_err);
    if (req == PPRELEASE && set.release_err)
        return fail(line, set.release_err);
    if (name == set.fail_req && n >= set.fail_from &&
        (set.fail_count < 0 || n < set.fail_from + set.fail_count))
        return fail(line, set.fail_err);
    if (req == PPRDATA)
        *(unsigned char *)arg = set.rdata;
    note(line);
    return 0;
}

int pp_close(int fd)
{
    from_env();
    if (fd != FD)
        return fail("close", EBADF);
    note("close");
    return 0;
}

int pp_read(const char *path, char *buf, int size)
{
    from_env();
    auto it = set.proc.find(path);
    if (it == set.proc.end()) {
        errno = ENOENT;
        return -1;
    }
    int n = (int)it->second.copy(buf, (size_t)size - 1);
    buf[n] = 0;
    return n;
}
