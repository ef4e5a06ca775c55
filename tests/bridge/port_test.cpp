// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge as a port of the programmer handle: the chip operations of
// device/ over the link to the firmware in simavr, its pins on the bench.
// They must drive the adapter with exactly the accesses, in the same
// order, that they make on a parallel port (the same operations on a bench
// of its own give the reference), with no finding of the datasheet
// checker, every PROG pulse as long as asked, and the results, the bytes
// read, the progress and the stop of any other port.
#include "board.h"
#include "trace.h"
#include "../../adapter/adapter.h"
#include "../../device/device.h"
#include "../../device/parts.h"
#include "../../platform/linux/bridge.h"
#include "../../sim/sim.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// An access without its time: what the order and values compare.
std::vector<std::string> shape(const char *trace)
{
    std::string findings;
    std::vector<std::string> v;
    for (const traced &t : accesses(trace, &findings)) {
        char s[16];
        snprintf(s, sizeof s, "%c%c %02X", t.rw, t.reg, t.value & 0xFF);
        v.push_back(s);
    }
    EXPECT_EQ(findings, "");
    return v;
}

std::vector<BYTE> random_image(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<BYTE> v(n);
    for (auto &b : v)
        b = (BYTE)gen();
    return v;
}

// Every progress report, and a stop asked once done reaches stop_at.
struct progress_log {
    std::vector<WORD> done;
    WORD stop_at = 0xFFFF;
};

int note_progress(void *ctx, int, WORD done, WORD)
{
    progress_log *l = (progress_log *)ctx;
    l->done.push_back(done);
    return done >= l->stop_at;
}

struct differences {
    std::vector<WORD> at;
};

void differ(void *ctx, WORD addr, BYTE, BYTE)
{
    ((differences *)ctx)->at.push_back(addr);
}

// The results and bytes of one pass of every operation.
struct pass {
    std::vector<int> results;
    std::vector<BYTE> sig, read;
    std::vector<WORD> differing;
    int long_pulses = 0;
};

// Erase, blank, program, verify (passing, then against another image),
// read, signature, lock bit 1, idle.
pass every_operation(struct programmer *pg, const std::vector<BYTE> &image)
{
    pass p;
    WORD size = pg->part->size;
    std::vector<BYTE> other = image;
    other[3] ^= 0x01;
    other[size - 1] ^= 0x80;
    differences d;
    struct verify_sink vs = { differ, nullptr, &d };
    p.sig.resize(3);
    p.read.resize(size);
    p.results.push_back(idle(pg));
    p.results.push_back(signature(pg, p.sig.data()));
    p.results.push_back(erase(pg));
    p.results.push_back(blank(pg));
    p.results.push_back(program(pg, image.data(), PROGRAM_SKIP_FF));
    p.long_pulses = pg->long_pulses;
    p.results.push_back(verify(pg, image.data(), &vs));
    p.results.push_back(verify(pg, other.data(), &vs));
    p.differing = d.at;
    p.results.push_back(xread(pg, p.read.data()));
    p.results.push_back(blank(pg));
    p.results.push_back(lock(pg, 1));
    p.results.push_back(idle(pg));
    return p;
}

class BridgePort : public ::testing::Test {
protected:
    std::unique_ptr<Board> board;
    std::string device;
    struct programmer pg = {};

    void start(const char *part)
    {
        sim_settings s;
        memset(&s, 0, sizeof s);
        s.virtual_clock = 1;
        s.keep_trace = 1;
        s.part = part;
        ASSERT_EQ(sim_start(&s), 0) << sim_error();
        board.reset(new Board(BRIDGE_ELF));
        device = board->device();
        struct port_error e;
        ASSERT_EQ(bridge_open(&pg.port, device.c_str(), &e), CB_OK) << e.why << " " << e.err;
        pg.part = find_part(part);
        ASSERT_NE(pg.part, nullptr);
        pg.port.ops->clock_start(&pg.port);
    }

    void TearDown() override
    {
        struct port_fault f;
        if (port_open(&pg.port)) {
            EXPECT_EQ(port_close(&pg.port, &f), 0) << f.what << " " << f.err;
        }
        board.reset();
        sim_stop();
    }
};

TEST_F(BridgePort, EveryOperationDrivesTheAdapterAsOnAParallelPort)
{
    for (const char *part : { "AT89C2051", "AT89C1051", "AT89C4051" }) {
        SCOPED_TRACE(part);
        start(part);
        std::vector<BYTE> image = random_image(pg.part->size, 4051);
        for (size_t i = 0; i < image.size(); i += 7)
            image[i] = 0xFF; // some bytes skipped
        pass got = every_operation(&pg, image);

        // The same on a bench of its own, through its parallel port.
        sim_settings s;
        memset(&s, 0, sizeof s);
        s.virtual_clock = 1;
        s.keep_trace = 1;
        s.part = part;
        char err[200];
        struct bench *ref = bench_new(&s, err, sizeof err);
        ASSERT_NE(ref, nullptr) << err;
        struct programmer rp = {};
        rp.part = pg.part;
        struct port_error e;
        ASSERT_EQ(bench_open_port(ref, &rp.port, 1, &e), CB_OK);
        rp.port.ops->clock_start(&rp.port);
        pass want = every_operation(&rp, image);

        EXPECT_EQ(got.results, want.results);
        EXPECT_EQ(got.results, (std::vector<int>{ CB_OK, CB_OK, CB_OK, CB_OK, CB_OK, CB_OK, CB_DIFFER,
                                                  CB_OK, CB_DIFFER, CB_OK, CB_OK }));
        EXPECT_EQ(got.sig, want.sig);
        EXPECT_EQ(got.read, image);
        EXPECT_EQ(got.differing, (std::vector<WORD>{ 3, (WORD)(pg.part->size - 1) }));
        EXPECT_EQ(got.long_pulses, 0);
        struct port_fault f;
        EXPECT_EQ(port_faults(&pg.port, &f), 0) << f.what << " " << f.err;
        std::vector<std::string> reference = shape(bench_trace(ref));
        board->inspect([&](const Board::seen &seen) {
            EXPECT_EQ(shape(sim_trace()), reference);
            EXPECT_EQ(sim_nfindings(), 0) << (sim_nfindings() ? sim_finding(0)->text : "");
            EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + sim_size()), image);
            EXPECT_EQ(sim_lock(), LOCK_LB1);
            EXPECT_EQ(seen.lost, 0u);
            EXPECT_EQ(seen.trouble, "");
            // Every byte's PROG pulse the 100 us asked, to the cycle.
            std::vector<unsigned long long> w = widths(seen.edges, 0x04, seen.join_control);
            size_t programmed = 0;
            for (BYTE b : image)
                programmed += b != 0xFF;
            ASSERT_EQ(w.size(), 1 + programmed + 1); // erase, the bytes, lock bit 1
            for (size_t i = 1; i < w.size(); i++)
                EXPECT_EQ(w[i], 1596u) << "pulse " << i;
            EXPECT_EQ(sim_control(), 0x0F); // idle when the last operation returned
        });
        bench_free(ref);
        EXPECT_EQ(port_close(&pg.port, &f), 0);
        board.reset();
        sim_stop();
    }
}

TEST_F(BridgePort, ProgressAndAStopBetweenBytes)
{
    start("AT89C2051");
    progress_log log;
    pg.progress.step = note_progress;
    pg.progress.ctx = &log;
    std::vector<BYTE> data(2048);
    ASSERT_EQ(xread(&pg, data.data()), CB_OK);
    // From 0 to the whole chip, as the board's reads come in.
    ASSERT_GE(log.done.size(), 3u);
    EXPECT_EQ(log.done.front(), 0);
    EXPECT_EQ(log.done.back(), 2048);
    for (size_t i = 1; i < log.done.size(); i++)
        EXPECT_GT(log.done[i], log.done[i - 1]);

    // A stop ends the read once the runs on their way have run.
    log = progress_log();
    log.stop_at = 100;
    EXPECT_EQ(xread(&pg, data.data()), CB_STOPPED);
    EXPECT_GE(log.done.back(), 100);
    EXPECT_LE(log.done.back(), 100 + 6 * 64); // the runs already on their way, no more
    log = progress_log();
    log.stop_at = 300;
    std::vector<BYTE> image = random_image(2048, 1);
    EXPECT_EQ(program(&pg, image.data(), PROGRAM_ALL), CB_STOPPED);
    EXPECT_EQ(log.done.back(), 300); // programming stops between two bytes
    board->inspect([&](const Board::seen &) {
        EXPECT_EQ(sim_counts()->writes, 300u);
        EXPECT_EQ(sim_rst(), 0);
        EXPECT_EQ(sim_nfindings(), 0);
    });
}

// The port's own clock is the work sent: a wait moves it at least as far
// as asked, and an operation's time on it is the board's.
TEST_F(BridgePort, ItsClockCountsTheWorkSent)
{
    start("AT89C2051");
    struct port *p = &pg.port;
    BIGINT t0 = p->ops->clock(p);
    p->ops->wait(p, 11931);
    EXPECT_GE((BIGINT)(p->ops->clock(p) - t0), 11931u);
    EXPECT_LE((BIGINT)(p->ops->clock(p) - t0), 11932u);
    t0 = p->ops->clock(p);
    ASSERT_EQ(erase(&pg), CB_OK);
    BIGINT spent = p->ops->clock(p) - t0;
    unsigned long long board_ticks = 0;
    board->inspect([&](const Board::seen &) { board_ticks = sim_ticks(); });
    EXPECT_GE(spent, 11931u + 17897u); // the 10 ms pulse and the 15 ms waits at least
    EXPECT_LE(spent, board_ticks);
}

}
