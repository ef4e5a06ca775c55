// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's side of the bridge's line on its own: which names are serial
// devices, what opening refuses and why, and a device where no firmware
// answers. (With the firmware: bridge_test.cpp.)
#include "../../bridge/host/link.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(BridgeNames, SerialDevicesAreTold)
{
    struct {
        const char *name;
        int serial;
    } rows[] = {
        { "/dev/ttyUSB0", 1 }, { "/dev/ttyACM0", 1 }, { "/dev/ttyACM12", 1 }, { "serial:/dev/ttyS0", 1 },
        { "serial:/dev/pts/3", 1 }, { "/dev/parport0", 0 }, { "/dev/ttyS0", 0 }, { "1", 0 },
        { "LPT2", 0 }, { "ttyUSB0", 0 }, { "", 0 },
    };
    for (auto &r : rows)
        EXPECT_EQ(br_is_serial(r.name), r.serial) << r.name;
}

class Pty {
public:
    int master = -1;
    std::string slave;
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[64];
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 &&
            ptsname_r(master, name, sizeof name) == 0)
            slave = name;
    }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }
};

struct br_link closed_link()
{
    struct br_link b;
    memset(&b, 0, sizeof b);
    b.fd = -1;
    return b;
}

TEST(BridgeOpen, RefusesWhatIsNoBridgesLine)
{
    char dir[] = "/tmp/chipburn-bridge-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/plain";
    int fd = open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    struct {
        std::string name;
        int result, err;
    } rows[] = {
        { std::string("serial:") + dir + "/none", BR_EOPEN, ENOENT },
        { std::string("serial:") + dir, BR_EOPEN, EISDIR },
        { "serial:" + file, BR_ENOTTY, ENOTTY },
        { "/dev/null", BR_ENOTTY, ENOTTY },
    };
    for (auto &r : rows) {
        struct br_link b = closed_link();
        EXPECT_EQ(br_open(&b, r.name.c_str(), 100), r.result) << r.name;
        EXPECT_EQ(br_state(&b)->err, r.err) << r.name;
        br_close(&b);
        EXPECT_EQ(b.fd, -1);
    }
    std::string rm = std::string("rm -rf ") + dir;
    ASSERT_EQ(system(rm.c_str()), 0);
}

// No firmware on the line: the hello's time, one HELLO query, its second,
// then a refusal. The query is the only byte sent.
TEST(BridgeOpen, NoHelloNoBridge)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    struct br_link b = closed_link();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(br_open(&b, ("serial:" + pty.slave).c_str(), 200), BR_ENOHELLO);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
                  .count();
    EXPECT_GE(ms, 200 + BR_QUERY_MS);
    BYTE got[8];
    int flags = fcntl(pty.master, F_GETFL);
    ASSERT_EQ(fcntl(pty.master, F_SETFL, flags | O_NONBLOCK), 0);
    EXPECT_EQ(read(pty.master, got, sizeof got), 1);
    EXPECT_EQ(got[0], BR_HELLO);
    br_close(&b);
}

// A line another chipburn has: refused, whoever asks (root passes the
// terminal's own exclusive mode, not the lock).
TEST(BridgeOpen, ALineInUseIsRefused)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    std::string name = "serial:" + pty.slave;
    int first = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(first, 0);
    ASSERT_EQ(flock(first, LOCK_EX | LOCK_NB), 0);
    struct br_link b = closed_link();
    EXPECT_EQ(br_open(&b, name.c_str(), 100), BR_EBUSY);
    EXPECT_EQ(br_state(&b)->err, EWOULDBLOCK);
    br_close(&b);
    close(first);
}

// A device this user may not open: refused with its errno. Run as nobody
// when the tests run as root (root opens anything).
TEST(BridgeOpen, ALineThisUserMayNotOpen)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    ASSERT_EQ(chmod(pty.slave.c_str(), 0), 0);
    std::string name = "serial:" + pty.slave;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0) {
            struct passwd *pw = getpwnam("nobody");
            if (!pw || setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0 ||
                setuid(0) == 0)
                _exit(100);
        }
        struct br_link b = closed_link();
        int r = br_open(&b, name.c_str(), 100);
        _exit(r == BR_EOPEN && br_state(&b)->err == EACCES ? 0 : 1 + r);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
