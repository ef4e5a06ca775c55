// SPDX-License-Identifier: GPL-2.0-or-later
// Two programmer handles in one process, each on a bench of its own: the
// chip operations on one never reach the other's chip, chip file, trace,
// checker or clock, even when one runs in the middle of the other's.
#include "../../adapter/adapter.h"
#include "../../device/device.h"
#include "../../device/parts.h"
#include "../../sim/sim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> file(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

// The chip file of a chip that holds image with lock bits lock.
std::vector<BYTE> chip_file(const BYTE *image, BYTE lock)
{
    std::vector<BYTE> v(image, image + CODE_SIZE);
    v.push_back(lock);
    return v;
}

// What a front end's programmer is on a bench's LPT1.
void attach(struct programmer *pg, struct bench *b)
{
    *pg = programmer{};
    pg->part = default_part();
    struct port_error e;
    ASSERT_EQ(bench_open_port(b, &pg->port, 1, &e), CB_OK);
    EXPECT_EQ(pg->port.priv, b);
}

std::string findings(const struct bench *b)
{
    std::string s;
    for (int i = 0; i < bench_nfindings(b); i++)
        s += std::string(bench_finding(b, i)->text) + "\n";
    return s;
}

class TwoBenches : public ::testing::Test {
protected:
    char dir[64] = "/tmp/chipburn-two-XXXXXX";
    BYTE image_a[CODE_SIZE], image_b[CODE_SIZE];

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        for (int i = 0; i < CODE_SIZE; i++) {
            image_a[i] = (BYTE)(i * 5 + 0x21);
            image_b[i] = (BYTE)(i * 11 + 0x3C) ^ (BYTE)(i >> 8);
        }
    }

    void TearDown() override
    {
        sim_stop();
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    std::string path(const char *name) const { return std::string(dir) + "/" + name; }

    // Virtual clock, trace kept, the chip in the named file (which must
    // outlive the settings).
    static sim_settings settings(const std::string &chip)
    {
        sim_settings s;
        memset(&s, 0, sizeof s);
        s.virtual_clock = 1;
        s.keep_trace = 1;
        s.chip = chip.c_str();
        return s;
    }

    // One handle's operations alone on the default bench, as chipburn-sim
    // runs them: the trace and the ticks they give.
    void alone(const std::string &chip, const BYTE *image, int lbit, std::string *trace,
               unsigned long long *ticks)
    {
        sim_settings s = settings(chip);
        ASSERT_EQ(sim_start(&s), 0) << sim_error();
        struct programmer pg = {};
        pg.part = default_part();
        struct port_error e;
        ASSERT_EQ(sim_open_port(&pg.port, 1, &e), CB_OK);
        reset(&pg);
        EXPECT_EQ(erase(&pg), CB_OK);
        EXPECT_EQ(program(&pg, image, PROGRAM_ALL), CB_OK);
        EXPECT_EQ(verify(&pg, image, nullptr), CB_OK);
        BYTE got[CODE_SIZE];
        EXPECT_EQ(xread(&pg, got), CB_OK);
        if (lbit) {
            EXPECT_EQ(lock(&pg, lbit), CB_OK);
        }
        *trace = sim_trace();
        *ticks = sim_ticks();
        EXPECT_EQ(sim_nfindings(), 0);
        sim_stop();
    }
};

// B's whole program, run from A's progress callback in the middle of A's.
struct nested {
    struct programmer *pg;
    const BYTE *image;
    int result;
    int calls;
};

int program_other(void *ctx, int stage, WORD done, WORD)
{
    nested *n = (nested *)ctx;
    if (stage == STAGE_PROGRAM && done == 1000) {
        n->result = program(n->pg, n->image, PROGRAM_ALL);
        n->calls++;
    }
    return 0;
}

TEST_F(TwoBenches, EachHandleProgramsItsOwnChipOnItsOwnBench)
{
    std::string ref_a, ref_b;
    unsigned long long ticks_a, ticks_b;
    alone(path("alone-a.sim"), image_a, 0, &ref_a, &ticks_a);
    alone(path("alone-b.sim"), image_b, 1, &ref_b, &ticks_b);
    ASSERT_NE(ref_a, ref_b);

    char err[256] = "";
    std::string file_a = path("a.sim"), file_b = path("b.sim");
    sim_settings sa = settings(file_a), sb = settings(file_b);
    struct bench *a = bench_new(&sa, err, sizeof err);
    ASSERT_NE(a, nullptr) << err;
    struct bench *b = bench_new(&sb, err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    struct programmer pa, pb;
    attach(&pa, a);
    attach(&pb, b);

    reset(&pa);
    reset(&pb);
    EXPECT_EQ(erase(&pa), CB_OK);
    EXPECT_EQ(erase(&pb), CB_OK);
    // A's 1000th byte is followed by all of B's program.
    nested n = { &pb, image_b, -1, 0 };
    pa.progress.step = program_other;
    pa.progress.ctx = &n;
    EXPECT_EQ(program(&pa, image_a, PROGRAM_ALL), CB_OK);
    pa.progress.step = nullptr;
    EXPECT_EQ(n.calls, 1);
    EXPECT_EQ(n.result, CB_OK);
    EXPECT_EQ(verify(&pb, image_b, nullptr), CB_OK);
    EXPECT_EQ(verify(&pa, image_a, nullptr), CB_OK);
    BYTE got_a[CODE_SIZE], got_b[CODE_SIZE];
    EXPECT_EQ(xread(&pa, got_a), CB_OK);
    EXPECT_EQ(xread(&pb, got_b), CB_OK);
    EXPECT_EQ(memcmp(got_a, image_a, CODE_SIZE), 0);
    EXPECT_EQ(memcmp(got_b, image_b, CODE_SIZE), 0);
    // Each chip file was saved when its adapter went back to idle.
    EXPECT_EQ(file(file_a), chip_file(image_a, 0));
    EXPECT_EQ(file(file_b), chip_file(image_b, 0));
    EXPECT_EQ(lock(&pb, 1), CB_OK);

    EXPECT_EQ(memcmp(bench_code(a), image_a, CODE_SIZE), 0);
    EXPECT_EQ(memcmp(bench_code(b), image_b, CODE_SIZE), 0);
    EXPECT_EQ(bench_lock(a), 0);
    EXPECT_EQ(bench_lock(b), LOCK_LB1);
    EXPECT_EQ(findings(a), "");
    EXPECT_EQ(findings(b), "");
    // Each trace and clock is what the same operations give alone.
    EXPECT_TRUE(bench_trace(a) == ref_a) << "bench A's trace differs from its run alone";
    EXPECT_TRUE(bench_trace(b) == ref_b) << "bench B's trace differs from its run alone";
    EXPECT_EQ(bench_ticks(a), ticks_a);
    EXPECT_EQ(bench_ticks(b), ticks_b);
    bench_advance(a, 12345);
    EXPECT_EQ(bench_ticks(a), ticks_a + 12345);
    EXPECT_EQ(bench_ticks(b), ticks_b);
    bench_advance(b, 7);
    EXPECT_EQ(bench_ticks(a), ticks_a + 12345);
    EXPECT_EQ(bench_ticks(b), ticks_b + 7);

    bench_free(a);
    bench_free(b);
    EXPECT_EQ(file(file_a), chip_file(image_a, 0));
    EXPECT_EQ(file(file_b), chip_file(image_b, LOCK_LB1));
}

// A bench that cannot be made says why, and a chip has one bench at a
// time, in one process as across processes; a bench freed gives it up.
TEST_F(TwoBenches, ABenchThatCannotBeMadeSaysWhy)
{
    char err[256] = "";
    std::string chip = path("a.sim");
    sim_settings s = settings(chip);
    struct bench *a = bench_new(&s, err, sizeof err);
    ASSERT_NE(a, nullptr) << err;

    struct {
        const char *ports;
        const char *why;
    } cases[] = {
        { "3", "CHIPBURN_SIM_PORTS: '3' is not 1, 2, 12 or empty" },
        { 0, "is in use by another chipburn-sim" },
    };
    for (const auto &c : cases) {
        sim_settings t = s;
        t.ports = c.ports;
        strcpy(err, "");
        EXPECT_EQ(bench_new(&t, err, sizeof err), nullptr) << c.why;
        EXPECT_NE(std::string(err).find(c.why), std::string::npos) << err;
    }
    // Nor is the default bench let in.
    EXPECT_EQ(sim_start(&s), -1);
    EXPECT_NE(std::string(sim_error()).find("in use by another chipburn-sim"), std::string::npos)
        << sim_error();

    bench_free(a);
    struct bench *again = bench_new(&s, err, sizeof err);
    EXPECT_NE(again, nullptr) << err;
    bench_free(again);
}

} // namespace
