// SPDX-License-Identifier: GPL-2.0-or-later
// The ppdev port on the fake system calls: how each register access becomes
// ioctls, where the base address comes from, what an open that the kernel
// refuses returns, and what the front ends then say of it.
#include "fake_ppdev.h"

#include "../../front/texts.h"
#include "../../platform/linux/ppdev.h"
#include "../../platform/platform.h"
#include "../../platform/port.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <gtest/gtest.h>

using fakepp::log;
using strings = std::vector<std::string>;

namespace {

std::string said; // what the texts wrote, on either stream

void say(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    said += buf;
}

} // namespace

// The error stream of the front ends' texts.
void con_error(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    said += buf;
}

const char *sys_strerror(int err)
{
    return strerror(err);
}

namespace {

const WORD DATA = 888, CTRL = 890; // parport0 of the fake's /proc

struct Ppdev : ::testing::Test {
    struct port p = {};

    void SetUp() override
    {
        fakepp::reset();
        said.clear();
    }
    void TearDown() override { release(); }

    // Gives the port back, as a front end does at the end of a run; what
    // it then says.
    std::string release()
    {
        said.clear();
        struct port_fault f;
        if (port_close(&p, &f))
            port_release_failed(&f);
        return said;
    }

    // LPTn, or the node at path: the driver's result, and (when it is not
    // CB_OK) what the front end says and the status it ends with.
    int open(int n, const char *path = nullptr)
    {
        release();
        said.clear();
        status = 0;
        struct port_error e;
        int r = path ? ppdev_open(&p, path, &e) : ppdev_open_lpt(&p, n, &e);
        if (r != CB_OK)
            status = port_refused(r, &e, say);
        return r;
    }
    int status = 0;

    // Claims LPT1 and forgets the calls made so far.
    void claim()
    {
        ASSERT_EQ(open(1), CB_OK);
        ASSERT_EQ(p.pdata, DATA);
        log.clear();
    }

    void outp(WORD reg, BYTE v)
    {
        ASSERT_TRUE(reg == DATA || reg == CTRL);
        if (reg == DATA)
            p.ops->write_data(&p, v);
        else
            p.ops->write_control(&p, v);
    }
    BYTE inp() { return p.ops->read_data(&p); }

    // What a front end says of the failed accesses after a command.
    std::string report()
    {
        said.clear();
        struct port_fault f;
        if (port_faults(&p, &f))
            port_failed(&f);
        return said;
    }
};

TEST_F(Ppdev, ClaimsTheNodeOfEachPort)
{
    EXPECT_EQ(open(1), CB_OK);
    EXPECT_EQ(p.pdata, DATA);
    EXPECT_EQ(p.pctrl, CTRL);
    EXPECT_EQ(log, (strings{ "open /dev/parport0", "flock", "PPCLAIM" }));
    log.clear();
    EXPECT_EQ(open(2), CB_OK);
    EXPECT_EQ(p.pdata, 632);
    EXPECT_EQ(log, (strings{ "PPRELEASE", "close", "open /dev/parport1", "flock", "PPCLAIM" }));
}

TEST_F(Ppdev, ControlWritesSetDirectionOnlyThroughDataDir)
{
    claim();
    struct {
        BYTE value;
        strings calls;
    } steps[] = {
        { 0x0D, { "PPDATADIR 0", "PPWCONTROL 0D" } }, // first write sets the direction
        { 0x0F, { "PPWCONTROL 0F" } },
        { 0x27, { "PPDATADIR 1", "PPWCONTROL 07" } },
        { 0x23, { "PPWCONTROL 03" } },
        { 0x07, { "PPDATADIR 0", "PPWCONTROL 07" } },
        { 0xDF, { "PPWCONTROL 0F" } }, // bit 4 never set, 6 and 7 do not exist
    };
    for (auto &s : steps) {
        log.clear();
        outp(CTRL, s.value);
        EXPECT_EQ(log, s.calls) << "control " << std::hex << (int)s.value;
    }
    EXPECT_EQ(report(), "");
}

TEST_F(Ppdev, DataRegisterWritesAndReads)
{
    claim();
    fakepp::set.rdata = 0x1E;
    outp(DATA, 0xF7);
    outp(DATA, 0x00);
    EXPECT_EQ(inp(), 0x1E);
    EXPECT_EQ(log, (strings{ "PPWDATA F7", "PPWDATA 00", "PPRDATA" }));
}

TEST_F(Ppdev, BaseAddressIsTheFirstNumberTheKernelGives)
{
    const std::string path = "/proc/sys/dev/parport/parport1/base-addr";
    struct {
        const char *text; // nullptr: no such file
        WORD base;
    } cases[] = {
        { "632\t1656\n", 632 },
        { "956\t0\n", 956 },
        { "0\t0\n", 0x278 },          // no I/O address: the usual one names it
        { "4026531840\t0\n", 0x278 }, // memory-mapped, beyond 16 bits
        { "65534\t0\n", 0x278 },      // control register would not fit
        { "\n", 0x278 },
        { nullptr, 0x278 },
    };
    for (auto &c : cases) {
        fakepp::set.proc.erase(path);
        if (c.text)
            fakepp::set.proc[path] = c.text;
        EXPECT_EQ(open(2), CB_OK);
        EXPECT_EQ(p.pdata, c.base) << (c.text ? c.text : "(no file)");
    }
}

TEST_F(Ppdev, AbsentPortIsMissingAndSaidSo)
{
    struct {
        const char *fake;
        strings calls;
    } cases[] = {
        { "nodes=1", {} }, // no node: nothing is opened
        { "open=6", { "open /dev/parport0 fails 6" } },
        { "open=19", { "open /dev/parport0 fails 19" } },
        // ENXIO from the claim: the kernel has no such port any more.
        { "claim=6 noproc=0", { "open /dev/parport0", "flock", "PPCLAIM fails 6", "close" } },
        { "claim=19", { "open /dev/parport0", "flock", "PPCLAIM fails 19", "close" } },
    };
    for (auto &c : cases) {
        fakepp::reset();
        ASSERT_TRUE(fakepp::setup(c.fake));
        EXPECT_EQ(open(1), CB_PORT_MISSING) << c.fake;
        EXPECT_EQ(status, 255);
        EXPECT_NE(said.find("La Porta specificata non e' implementata.\n"), std::string::npos);
        EXPECT_EQ(log, c.calls) << c.fake;
    }
    EXPECT_EQ(open(3), CB_PORT_MISSING);
}

TEST_F(Ppdev, PathNamesTheNodeItself)
{
    // The digit in the path never chooses the port: the node does, and the
    // kernel's entries follow its port number.
    ASSERT_TRUE(fakepp::setup("file=/dev/pp/lpt:1"));
    EXPECT_EQ(open(0, "/dev/parport1"), CB_OK);
    EXPECT_EQ(p.pdata, 632);
    EXPECT_EQ(log, (strings{ "open /dev/parport1", "flock", "PPCLAIM" }));
    log.clear();
    EXPECT_EQ(open(0, "/dev/pp/lpt"), CB_OK);
    EXPECT_EQ(p.pdata, 632);
    EXPECT_EQ(log, (strings{ "PPRELEASE", "close", "open /dev/pp/lpt", "flock", "PPCLAIM" }));
    log.clear();
    // A number is the caller's: the platform's name for ports is a path.
    struct port q = {};
    struct port_error e;
    EXPECT_EQ(lpt_open_named(&q, "LPT2", &e), CB_BAD_ARG);
    EXPECT_EQ(lpt_open_named(&q, "2", &e), CB_BAD_ARG);
    EXPECT_TRUE(log.empty());
}

TEST_F(Ppdev, FileThatIsNoPortIsNeverOpened)
{
    // A regular file, a FIFO, /dev/null or a link to /dev/zero where the
    // node should be: the run ends saying so, before any open.
    struct {
        const char *fake;
        int n;
        const char *arg; // nullptr: LPTn
        const char *node;
    } cases[] = {
        { "file=/dev/parport0:x", 1, nullptr, "/dev/parport0" },
        { "file=/dev/parport1:x", 2, nullptr, "/dev/parport1" },
        { "file=/dev/null:x", 0, "/dev/null", "/dev/null" },
        { "file=./image.bin:x", 0, "./image.bin", "./image.bin" },
    };
    for (auto &c : cases) {
        fakepp::reset();
        ASSERT_TRUE(fakepp::setup(c.fake));
        EXPECT_EQ(open(c.n, c.arg), CB_PORT_NOT_PORT) << c.fake;
        EXPECT_EQ(status, 255) << c.fake;
        EXPECT_TRUE(log.empty()) << c.fake;
        EXPECT_EQ(said, "Impossibile usare " + std::string(c.node) +
                           ": non e' una porta parallela (dispositivo ppdev).\n");
    }
}

TEST_F(Ppdev, NodeReplacedWhileOpeningIsGivenUp)
{
    fakepp::set.swapped = 1;
    EXPECT_EQ(open(1), CB_PORT_NOT_PORT);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(log, (strings{ "open /dev/parport0", "close" }));
    EXPECT_EQ(said, "Impossibile usare /dev/parport0: non e' una porta parallela (dispositivo ppdev).\n");
}

TEST_F(Ppdev, UnusableNodeEndsTheRunWithItsReasonAndTheFix)
{
    struct {
        int open_err, claim_err;
        strings calls;
    } cases[] = {
        { EACCES, 0, { "open /dev/parport1 fails 13" } },
        { EPERM, 0, { "open /dev/parport1 fails 1" } },
        { 0, EBUSY, { "open /dev/parport1", "flock", "PPCLAIM fails 16", "close" } },
    };
    for (auto &c : cases) {
        fakepp::reset();
        fakepp::set.open_err = c.open_err;
        fakepp::set.claim_err = c.claim_err;
        EXPECT_EQ(open(2), CB_PORT_DENIED);
        EXPECT_EQ(status, 255);
        EXPECT_EQ(log, c.calls);
        std::string reason = std::strerror(c.open_err ? c.open_err : c.claim_err);
        EXPECT_EQ(said, "Impossibile usare /dev/parport1: " + reason +
                           " (rimedio: sudo usermod -aG lp $USER e un nuovo accesso;"
                           " sudo modprobe ppdev)\n");
    }
}

TEST_F(Ppdev, PortInUseEndsTheRunBeforeAnyClaim)
{
    const char *active = "/proc/sys/dev/parport/parport0/devices/active";
    struct {
        const char *lock;   // the fake's lock setting
        const char *active; // what the kernel names as the port's holder; nullptr: no file
        strings calls;
        const char *says;
    } cases[] = {
        { "lock=11:1234", nullptr, { "open /dev/parport0", "flock fails 11", "holder", "close" },
          "La porta /dev/parport0 e' in uso da un altro programma (PID 1234).\n" },
        { "lock=11", nullptr, { "open /dev/parport0", "flock fails 11", "holder", "close" },
          "La porta /dev/parport0 e' in uso da un altro programma.\n" },
        { "", "lp0\n", { "open /dev/parport0", "flock", "close" },
          "La porta /dev/parport0 e' in uso da un altro programma.\n" },
        { "claim=110", "none\n", { "open /dev/parport0", "flock", "PPCLAIM fails 110", "close" },
          "La porta /dev/parport0 e' in uso da un altro programma.\n" },
        // Another driver holds it exclusively (ppdev of a PPEXCL user).
        { "claim=6", "none\n", { "open /dev/parport0", "flock", "PPCLAIM fails 6", "close" },
          "La porta /dev/parport0 e' in uso da un altro programma.\n" },
    };
    for (auto &c : cases) {
        fakepp::reset();
        ASSERT_TRUE(fakepp::setup(c.lock));
        if (c.active)
            fakepp::set.proc[active] = c.active;
        EXPECT_EQ(open(1), CB_PORT_BUSY) << c.lock;
        EXPECT_EQ(status, 255) << c.lock;
        EXPECT_EQ(log, c.calls) << c.lock;
        EXPECT_EQ(said, c.says);
    }
}

TEST_F(Ppdev, PortTheKernelNamesFreeIsClaimed)
{
    fakepp::set.proc["/proc/sys/dev/parport/parport0/devices/active"] = "none\n";
    EXPECT_EQ(open(1), CB_OK);
    EXPECT_EQ(log, (strings{ "open /dev/parport0", "flock", "PPCLAIM" }));
}

TEST_F(Ppdev, StopSignalDuringTheClaimEndsTheRunQuietly)
{
    ASSERT_TRUE(fakepp::setup("claim=4:15"));
    EXPECT_EQ(open(1), CB_SIGNAL);
    EXPECT_EQ(status, 128 + 15);
    EXPECT_EQ(said, "");
    EXPECT_EQ(log, (strings{ "open /dev/parport0", "flock", "PPCLAIM fails 4", "close" }));
}

TEST_F(Ppdev, LockThatCannotBeTakenIsAnUnusableNode)
{
    ASSERT_TRUE(fakepp::setup("lock=37"));
    EXPECT_EQ(open(2), CB_PORT_DENIED);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(log, (strings{ "open /dev/parport1", "flock fails 37", "close" }));
    EXPECT_EQ(said.rfind("Impossibile usare /dev/parport1: " + std::string(std::strerror(ENOLCK)), 0),
              0u)
        << said;
}

TEST_F(Ppdev, FailedAccessesAreReportedOnceAfterTheCommand)
{
    claim();
    fakepp::set.fail_req = "PPWCONTROL";
    fakepp::set.fail_from = 1;
    fakepp::set.fail_err = EIO;
    outp(CTRL, 0x0D);
    outp(CTRL, 0x0F); // fails, and so do the next two
    outp(DATA, 0xF7);
    outp(CTRL, 0x0D);
    outp(CTRL, 0x0F);
    EXPECT_EQ(log.size(), 6u); // every write was still made
    EXPECT_EQ(report(), "/dev/parport0: errore della porta: PPWCONTROL: " +
                            std::string(std::strerror(EIO)) + " (3 accessi non riusciti)\n");
    EXPECT_EQ(report(), "");
}

TEST_F(Ppdev, FailedReadGivesOpenLinesAndIsReported)
{
    claim();
    fakepp::set.rdata = 0x00;
    fakepp::set.fail_req = "PPRDATA";
    fakepp::set.fail_err = ENODEV;
    EXPECT_EQ(inp(), 0xFF);
    EXPECT_NE(report().find("PPRDATA: " + std::string(std::strerror(ENODEV))),
              std::string::npos);
}

TEST_F(Ppdev, DirectionThatFailedIsSetAgainAtTheNextWrite)
{
    claim();
    fakepp::set.fail_req = "PPDATADIR";
    fakepp::set.fail_from = 1;
    fakepp::set.fail_count = 1;
    fakepp::set.fail_err = EIO;
    outp(CTRL, 0x0D);
    outp(CTRL, 0x2D);
    outp(CTRL, 0x2F);
    EXPECT_EQ(log, (strings{ "PPDATADIR 0", "PPWCONTROL 0D", "PPDATADIR 1 fails 5",
                             "PPWCONTROL 0D", "PPDATADIR 1", "PPWCONTROL 0F" }));
    EXPECT_NE(report().find("PPDATADIR"), std::string::npos);
}

TEST_F(Ppdev, ReleaseGivesThePortBackOnce)
{
    claim();
    EXPECT_EQ(release(), "");
    EXPECT_EQ(release(), "");
    EXPECT_EQ(log, (strings{ "PPRELEASE", "close" }));
}

TEST_F(Ppdev, FailedReleaseIsToldAndTheFileStillClosed)
{
    claim();
    fakepp::set.release_err = ENODEV;
    EXPECT_EQ(release(), "/dev/parport0: PPRELEASE: " + std::string(std::strerror(ENODEV)) + "\n");
    EXPECT_EQ(log, (strings{ "PPRELEASE fails 19", "close" }));
}

} // namespace
