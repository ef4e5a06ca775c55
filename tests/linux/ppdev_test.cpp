// SPDX-License-Identifier: GPL-2.0-or-later
// The ppdev port functions on the fake system calls: how each register
// access becomes ioctls, where the base address comes from, and what
// happens when the kernel says no.
#include "fake_ppdev.h"

#include "../../platform/linux/ppdev.h"
#include "../../platform/platform.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using fakepp::log;
using strings = std::vector<std::string>;

struct exit_called {
    int status;
};

// lpt_base ends the run through here when the port cannot be used.
void sys_exit(int status)
{
    throw exit_called{ status };
}

namespace {

const WORD DATA = 888, CTRL = 890; // parport0 of the fake's /proc

struct Ppdev : ::testing::Test {
    void SetUp() override
    {
        lpt_release();
        fakepp::reset();
    }
    void TearDown() override { lpt_release(); }

    // Claims LPT1 and forgets the calls made so far.
    void claim()
    {
        ASSERT_EQ(lpt_base(1), DATA);
        log.clear();
    }

    // lpt_base(n) when it ends the run: the exit status and what it wrote.
    int ended(int n, std::string *err)
    {
        int status = -1;
        ::testing::internal::CaptureStderr();
        try {
            lpt_base(n);
        } catch (exit_called &e) {
            status = e.status;
        }
        *err = ::testing::internal::GetCapturedStderr();
        return status;
    }

    // What port_report writes.
    std::string report()
    {
        ::testing::internal::CaptureStderr();
        port_report();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Ppdev, ClaimsTheNodeOfEachPort)
{
    EXPECT_EQ(lpt_base(1), DATA);
    EXPECT_EQ(log, (strings{ "open /dev/parport0", "flock", "PPCLAIM" }));
    log.clear();
    EXPECT_EQ(lpt_base(2), 632);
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
    EXPECT_EQ(inp(DATA), 0x1E);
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
        EXPECT_EQ(lpt_base(2), c.base) << (c.text ? c.text : "(no file)");
    }
}

TEST_F(Ppdev, AbsentPortGivesZero)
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
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(lpt_base(1), 0) << c.fake;
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(log, c.calls) << c.fake;
    }
    EXPECT_EQ(lpt_base(3), 0);
}

TEST_F(Ppdev, PathNamesTheNodeItself)
{
    // The digit in the path never chooses the port: the node does, and the
    // kernel's entries follow its port number.
    ASSERT_TRUE(fakepp::setup("file=/dev/pp/lpt:1"));
    WORD base = 0;
    EXPECT_EQ(lpt_named("/dev/parport1", &base), 1);
    EXPECT_EQ(base, 632);
    EXPECT_EQ(log, (strings{ "open /dev/parport1", "flock", "PPCLAIM" }));
    log.clear();
    EXPECT_EQ(lpt_named("/dev/pp/lpt", &base), 1);
    EXPECT_EQ(base, 632);
    EXPECT_EQ(log, (strings{ "PPRELEASE", "close", "open /dev/pp/lpt", "flock", "PPCLAIM" }));
    log.clear();
    EXPECT_EQ(lpt_named("LPT2", &base), 0); // a number, for the caller
    EXPECT_EQ(lpt_named("2", &base), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(Ppdev, FileThatIsNoPortIsNeverOpened)
{
    // A regular file, a FIFO, /dev/null or a link to /dev/zero where the
    // node should be: the run ends saying so, before any open.
    struct {
        const char *fake;
        int n;
        const char *arg; // nullptr: lpt_base(n)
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
        int status = -1;
        WORD base;
        ::testing::internal::CaptureStderr();
        try {
            if (c.arg)
                lpt_named(c.arg, &base);
            else
                lpt_base(c.n);
        } catch (exit_called &e) {
            status = e.status;
        }
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 255) << c.fake;
        EXPECT_TRUE(log.empty()) << c.fake;
        EXPECT_EQ(err, "Impossibile usare " + std::string(c.node) +
                           ": non e' una porta parallela (dispositivo ppdev).\n");
    }
}

TEST_F(Ppdev, NodeReplacedWhileOpeningIsGivenUp)
{
    fakepp::set.swapped = 1;
    std::string err;
    EXPECT_EQ(ended(1, &err), 255);
    EXPECT_EQ(log, (strings{ "open /dev/parport0", "close" }));
    EXPECT_EQ(err, "Impossibile usare /dev/parport0: non e' una porta parallela (dispositivo ppdev).\n");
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
        int status = -1;
        ::testing::internal::CaptureStderr();
        try {
            lpt_base(2);
        } catch (exit_called &e) {
            status = e.status;
        }
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 255);
        EXPECT_EQ(log, c.calls);
        std::string reason = std::strerror(c.open_err ? c.open_err : c.claim_err);
        EXPECT_EQ(err, "Impossibile usare /dev/parport1: " + reason +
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
        std::string err;
        EXPECT_EQ(ended(1, &err), 255) << c.lock;
        EXPECT_EQ(log, c.calls) << c.lock;
        EXPECT_EQ(err, c.says);
    }
}

TEST_F(Ppdev, PortTheKernelNamesFreeIsClaimed)
{
    fakepp::set.proc["/proc/sys/dev/parport/parport0/devices/active"] = "none\n";
    EXPECT_EQ(lpt_base(1), DATA);
    EXPECT_EQ(log, (strings{ "open /dev/parport0", "flock", "PPCLAIM" }));
}

TEST_F(Ppdev, StopSignalDuringTheClaimEndsTheRunQuietly)
{
    ASSERT_TRUE(fakepp::setup("claim=4:15"));
    std::string err;
    EXPECT_EQ(ended(1, &err), 128 + 15);
    EXPECT_EQ(err, "");
    EXPECT_EQ(log, (strings{ "open /dev/parport0", "flock", "PPCLAIM fails 4", "close" }));
}

TEST_F(Ppdev, LockThatCannotBeTakenIsAnUnusableNode)
{
    ASSERT_TRUE(fakepp::setup("lock=37"));
    std::string err;
    EXPECT_EQ(ended(2, &err), 255);
    EXPECT_EQ(log, (strings{ "open /dev/parport1", "flock fails 37", "close" }));
    EXPECT_EQ(err.rfind("Impossibile usare /dev/parport1: " + std::string(std::strerror(ENOLCK)), 0),
              0u)
        << err;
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
    EXPECT_EQ(inp(DATA), 0xFF);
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

TEST_F(Ppdev, AccessOutsideThePortRegistersIsAFailure)
{
    claim();
    outp(DATA + 1, 0x00); // the status register is not used
    EXPECT_EQ(inp(CTRL), 0xFF);
    EXPECT_TRUE(log.empty());
    EXPECT_NE(report().find("(2 accessi non riusciti)"), std::string::npos);
}

TEST_F(Ppdev, ReleaseGivesThePortBackOnce)
{
    claim();
    lpt_release();
    lpt_release();
    EXPECT_EQ(log, (strings{ "PPRELEASE", "close" }));
}

TEST_F(Ppdev, FailedReleaseIsToldAndTheFileStillClosed)
{
    claim();
    fakepp::set.release_err = ENODEV;
    ::testing::internal::CaptureStderr();
    lpt_release();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "/dev/parport0: PPRELEASE: " + std::string(std::strerror(ENODEV)) + "\n");
    EXPECT_EQ(log, (strings{ "PPRELEASE fails 19", "close" }));
}

} // namespace
