// SPDX-License-Identifier: GPL-2.0-or-later
// The chip operations against the simulated AT89C2051: what they do to the
// chip, how long they take on the virtual clock, and that the datasheet
// checker finds nothing in them.
#include "../../adapter/adapter.h"
#include "../../device/device.h"
#include "../../device/parts.h"
#include "../../image/image.h"
#include "../../sim/sim.h"
#include "../contract/contract.h"
#include "../support/fake.h"
#include "../support/shown.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// An operation's lower bound from the adapter contract: the sum of its
// waits in ticks, and how many waits make it (on the virtual clock each
// wait of n ticks takes n + 1 samples).
struct span {
    unsigned long long ticks;
    int waits;
};

span bound(const char *row)
{
    static contract_step steps[CONTRACT_STEPS];
    char err[160];
    int n = contract_expand(row, nullptr, steps, CONTRACT_STEPS, err, sizeof err);
    if (n < 0) {
        ADD_FAILURE() << "contract row " << row << ": " << err;
        return { 0, 0 };
    }
    return { contract_ticks(steps, n), contract_nwaits(steps, n) };
}

class Bench : public ::testing::Test {
protected:
    struct programmer pg = {};
    BYTE image[CODE_SIZE];
    char dir[64] = "/tmp/chipburn-bench-XXXXXX";
    std::string chip_file;

    // The AT89C2051 in the socket unless part names another.
    void start(const char *fault = nullptr, bool with_file = false, const char *part = nullptr)
    {
        sim_settings s;
        memset(&s, 0, sizeof s);
        s.virtual_clock = 1;
        s.keep_trace = 1;
        s.fault = fault;
        s.part = part;
        if (with_file)
            s.chip = chip_file.c_str();
        ASSERT_EQ(sim_start(&s), 0) << sim_error();
        pg = programmer{};
        pg.part = default_part();
        struct port_error e;
        ASSERT_EQ(sim_open_port(&pg.port, 1, &e), CB_OK);
        reset(&pg); // as start-up leaves it
    }

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        chip_file = std::string(dir) + "/chip.sim";
        fake::clear();
        for (int i = 0; i < CODE_SIZE; i++)
            image[i] = (BYTE)(i * 5 + 0x21);
        start();
    }

    void TearDown() override
    {
        sim_stop();
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Runs one operation and checks its duration against its lower bound:
    // at least the sum of its waits, at most a sample more per wait.
    template <typename F> void timed(const char *row, F op)
    {
        span b = bound(row);
        ASSERT_GT(b.waits, 0) << row;
        unsigned long long t0 = sim_ticks();
        op();
        unsigned long long took = sim_ticks() - t0;
        EXPECT_GE(took, b.ticks) << row;
        EXPECT_LE(took, b.ticks + 2 * b.waits) << row;
    }

    // The checker's findings: how many, and the first few.
    std::string findings() const
    {
        int n = sim_nfindings();
        std::string s = n ? std::to_string(n) + " findings:\n" : "";
        for (int i = 0; i < n && i < 3; i++)
            s += std::string(sim_finding(i)->text) + "\n";
        return s;
    }

    static std::vector<BYTE> file(const std::string &name)
    {
        std::ifstream f(name, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(Bench, ProgramWritesTheImageWithinItsTiming)
{
    BYTE copy[CODE_SIZE];
    memcpy(copy, image, sizeof image);
    struct sim_counts before = *sim_counts();
    timed("program", [&] { shown::program(&pg, image); });
    EXPECT_EQ(memcmp(sim_code(), image, CODE_SIZE), 0);
    EXPECT_EQ(memcmp(copy, image, CODE_SIZE), 0); // the buffer is only read
    EXPECT_EQ(sim_counts()->prog - before.prog, 2048u);
    EXPECT_EQ(sim_counts()->xtal1 - before.xtal1, 2048u);
    EXPECT_EQ(sim_counts()->writes - before.writes, 2048u);
    EXPECT_EQ(pg.control, 0x0F);
    EXPECT_EQ(pg.data, 0xF7); // what disable_RST and reset left, no image byte
    EXPECT_EQ(sim_rst(), 0);
    EXPECT_EQ(findings(), "");
    EXPECT_EQ(fake::screen, "Attendere... Sto programmando il Chip!\n");
}

// A stop asked between two bytes: the chip holds the bytes written before
// it and no other, RST is back from 12 V, the adapter idle, the chip file
// saved, and the datasheet's checker saw nothing amiss; a stopped read
// leaves the chip at 5 V in its read mode, as a finished one does.
TEST_F(Bench, StopBetweenBytesLeavesTheChipSafe)
{
    sim_stop();
    start(nullptr, true);
    struct stop_at {
        WORD n;
        static int step(void *ctx, int, WORD done, WORD)
        {
            return done == static_cast<stop_at *>(ctx)->n;
        }
    } at = { 100 };
    pg.progress = { stop_at::step, &at };
    EXPECT_EQ(program(&pg, image, PROGRAM_ALL), CB_STOPPED);
    for (int a = 0; a < CODE_SIZE; a++)
        ASSERT_EQ(sim_code()[a], a < 100 ? image[a] : 0xFF) << a;
    EXPECT_EQ(sim_counts()->writes, 100u);
    EXPECT_EQ(sim_rst(), 0);
    EXPECT_EQ(sim_latch(), 0xF7);
    EXPECT_EQ(sim_control(), CTRL_IDLE);
    EXPECT_EQ(findings(), "");
    std::vector<BYTE> f = file(chip_file);
    ASSERT_EQ(f.size(), CODE_SIZE + 1u);
    EXPECT_EQ(memcmp(f.data(), sim_code(), CODE_SIZE), 0);

    BYTE got[CODE_SIZE];
    memset(got, 0x55, sizeof got);
    at.n = 7;
    EXPECT_EQ(xread(&pg, got), CB_STOPPED);
    for (int a = 0; a < CODE_SIZE; a++)
        ASSERT_EQ(got[a], a < 7 ? image[a] : 0x55) << a;
    EXPECT_EQ(sim_rst(), 5);
    EXPECT_EQ(findings(), "");
    pg.progress.step = nullptr;
}

// A sparse image written with the 0xFF bytes skipped: the chip holds the
// image, only its other bytes were written, and the checker saw nothing
// amiss; over a chip that holds other data the skipped cells keep it.
TEST_F(Bench, SkippedBytesKeepTheirCells)
{
    BYTE sparse[CODE_SIZE];
    int written = 0;
    for (int a = 0; a < CODE_SIZE; a++) {
        sparse[a] = (a < 16 || a % 3 == 0 || a == CODE_SIZE - 1) ? 0xFF : (BYTE)(a ^ 0x5A);
        written += sparse[a] != 0xFF;
    }
    EXPECT_EQ(program(&pg, sparse, PROGRAM_SKIP_FF), CB_OK);
    EXPECT_EQ(memcmp(sim_code(), sparse, CODE_SIZE), 0);
    EXPECT_EQ(sim_counts()->writes, (unsigned long)written);
    EXPECT_EQ(sim_counts()->xtal1, (unsigned long)CODE_SIZE);
    EXPECT_EQ(sim_rst(), 0);
    EXPECT_EQ(findings(), "");

    memset(sim_code(), 0x00, CODE_SIZE); // another image, not erased
    EXPECT_EQ(program(&pg, sparse, PROGRAM_SKIP_FF), CB_OK);
    for (int a = 0; a < CODE_SIZE; a++)
        ASSERT_EQ(sim_code()[a], 0x00) << a; // programming only clears bits
    EXPECT_EQ(verify(&pg, sparse, nullptr), CB_DIFFER);
}

TEST_F(Bench, ReadOperationsWithinTheirTiming)
{
    memcpy(sim_code(), image, CODE_SIZE);
    BYTE got[CODE_SIZE];
    memset(got, 0, sizeof got);
    unsigned long x0 = sim_counts()->xtal1;
    timed("xread", [&] { xread(&pg, got); });
    EXPECT_EQ(memcmp(got, image, CODE_SIZE), 0);
    EXPECT_EQ(sim_counts()->xtal1 - x0, 2048u);
    EXPECT_EQ(pg.control, 0x07);
    EXPECT_EQ(pg.data, 0x13);

    x0 = sim_counts()->xtal1;
    int ok = CB_DIFFER;
    timed("verify", [&] { ok = shown::verify(&pg, image); });
    EXPECT_EQ(ok, CB_OK);
    EXPECT_EQ(sim_counts()->xtal1 - x0, 2048u);
    EXPECT_EQ(fake::screen, ""); // nothing printed, no key wait
    EXPECT_EQ(fake::keys, 0);

    timed("blank", [&] { ok = blank(&pg); });
    EXPECT_EQ(ok, CB_DIFFER);

    x0 = sim_counts()->xtal1;
    timed("signature", [&] { shown::signature(&pg); });
    EXPECT_EQ(sim_counts()->xtal1 - x0, 2u);
    EXPECT_EQ(fake::screen, "signature byte 1:  1E\nsignature byte 2:  21\nsignature byte 3:  FF\n");
    EXPECT_EQ(pg.data, 0x10);
    EXPECT_EQ(findings(), "");
}

TEST_F(Bench, EraseAndLockWithinTheirTiming)
{
    memcpy(sim_code(), image, CODE_SIZE);
    unsigned long p0 = sim_counts()->prog;
    timed("lock(1)", [&] { lock(&pg, 1); });
    EXPECT_EQ(sim_lock(), LOCK_LB1);
    timed("lock(2)", [&] { lock(&pg, 2); });
    EXPECT_EQ(sim_lock(), LOCK_LB1 | LOCK_LB2);
    timed("erase", [&] { erase(&pg); });
    EXPECT_EQ(sim_counts()->prog - p0, 3u);
    EXPECT_EQ(sim_lock(), 0);
    EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + CODE_SIZE), std::vector<BYTE>(CODE_SIZE, 0xFF));
    EXPECT_EQ(pg.control, 0x0F);
    EXPECT_EQ(pg.data, 0xF7);
    EXPECT_EQ(findings(), "");
}

TEST_F(Bench, LockBit1StopsProgramming)
{
    lock(&pg, 1);
    shown::program(&pg, image);
    EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + CODE_SIZE), std::vector<BYTE>(CODE_SIZE, 0xFF));
    EXPECT_EQ(shown::verify(&pg, image), CB_DIFFER);
}

TEST_F(Bench, LockBit2HidesTheCode)
{
    shown::program(&pg, image);
    lock(&pg, 2);
    BYTE got[CODE_SIZE];
    xread(&pg, got);
    EXPECT_EQ(std::vector<BYTE>(got, got + CODE_SIZE), std::vector<BYTE>(CODE_SIZE, 0xFF));
    EXPECT_EQ(memcmp(sim_code(), image, CODE_SIZE), 0); // still there
    erase(&pg);
    EXPECT_EQ(sim_lock(), 0);
    EXPECT_EQ(blank(&pg), CB_OK);
}

TEST_F(Bench, BlankFindsOneByteAtEitherEnd)
{
    for (int addr : { 0, 0x7FF }) {
        memset(sim_code(), 0xFF, CODE_SIZE);
        sim_code()[addr] = 0x7F;
        unsigned long x0 = sim_counts()->xtal1;
        EXPECT_EQ(blank(&pg), CB_DIFFER) << addr;
        EXPECT_EQ(sim_counts()->xtal1 - x0, 2048u);
    }
    memset(sim_code(), 0xFF, CODE_SIZE);
    EXPECT_EQ(blank(&pg), CB_OK);
}

TEST_F(Bench, VerifyListsTheChipsDifferences)
{
    memcpy(sim_code(), image, CODE_SIZE);
    sim_code()[0x7FF] = 0x00;
    fake::input = "k";
    EXPECT_EQ(shown::verify(&pg, image), CB_DIFFER);
    char entry[16];
    snprintf(entry, sizeof entry, "?07FF=00#%02X ", image[0x7FF]);
    EXPECT_EQ(fake::screen, "{CLS}" + std::string(entry) + "\nPremi un tasto per continuare\n{KEY}{CLS}");

    // An erased chip against the image: every byte differs, 16 keys.
    memset(sim_code(), 0xFF, CODE_SIZE);
    fake::clear();
    fake::input = std::string(16, 'k');
    EXPECT_EQ(shown::verify(&pg, image), CB_DIFFER);
    EXPECT_EQ(fake::keys, 16);
    EXPECT_EQ(findings(), "");
}

TEST_F(Bench, ProgramReadBackAndSaveThroughTheChipFile)
{
    sim_stop();
    start(nullptr, true);
    shown::program(&pg, image);
    std::vector<BYTE> f = file(chip_file);
    ASSERT_EQ(f.size(), 2049u);
    EXPECT_EQ(std::vector<BYTE>(f.begin(), f.begin() + CODE_SIZE), std::vector<BYTE>(image, image + CODE_SIZE));

    // Another run with the same chip: read it and save it to an image file.
    sim_stop();
    start(nullptr, true);
    BYTE got[CODE_SIZE];
    memset(got, 0, sizeof got);
    xread(&pg, got);
    std::string out = std::string(dir) + "/read.bin";
    ASSERT_EQ(save_data(out.c_str(), got, shown::size()), TRUE);
    EXPECT_EQ(file(out), std::vector<BYTE>(image, image + CODE_SIZE));
}

TEST_F(Bench, EmptySocketGivesFFAndTakesNothing)
{
    sim_stop();
    start("nochip");
    unsigned long w0 = sim_counts()->writes;
    shown::program(&pg, image);
    EXPECT_EQ(sim_counts()->writes - w0, 0u);
    BYTE got[CODE_SIZE];
    xread(&pg, got);
    EXPECT_EQ(std::vector<BYTE>(got, got + CODE_SIZE), std::vector<BYTE>(CODE_SIZE, 0xFF));
    EXPECT_EQ(blank(&pg), CB_OK); // nothing is detected
    shown::signature(&pg);
    EXPECT_EQ(fake::screen.substr(fake::screen.size() - 66),
              "signature byte 1:  FF\nsignature byte 2:  FF\nsignature byte 3:  FF\n");
}

TEST_F(Bench, StuckCellShowsInVerifyAndBlank)
{
    sim_stop();
    start("stuck=10:00,7FF:5A");
    EXPECT_EQ(blank(&pg), CB_DIFFER);
    memset(image, 0xFF, sizeof image);
    fake::input = "k";
    EXPECT_EQ(shown::verify(&pg, image), CB_DIFFER);
    EXPECT_NE(fake::screen.find("?0010=00#FF ?07FF=5A#FF \nPremi"), std::string::npos);
}

// The whole program on the bench: load a file, program, verify, read back.
TEST_F(Bench, SessionLoadProgramVerifyRead)
{
    sim_stop();
    start(nullptr, true);
    std::string in = std::string(dir) + "/in.bin";
    {
        std::ofstream f(in, std::ios::binary);
        f.write((const char *)image, CODE_SIZE);
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    fake::clear();
    fake::input = "kl\nin.bin\n\np\n\nv\n\nz\n\nr\n\ns\nout.bin\n\nx\nk";
    int st = fake::run({ "1" });
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(st, 0);
    EXPECT_NE(fake::screen.find("Ho programmato il Chip!"), std::string::npos);
    EXPECT_NE(fake::screen.find("Verifica OK!"), std::string::npos);
    EXPECT_EQ(file(std::string(dir) + "/out.bin"), std::vector<BYTE>(image, image + CODE_SIZE));
    EXPECT_EQ(memcmp(sim_code(), image, CODE_SIZE), 0);
    EXPECT_EQ(findings(), "");
}

// Each part in the socket, chosen as that part: an image whose halves
// differ (so that a counter that wrapped early would show) is programmed,
// read back and verified whole, within each operation's timing, and the
// checker finds nothing; the chip file holds the part's size.
TEST_F(Bench, EachPartProgramsReadsAndVerifiesItsWholeImage)
{
    for (int k = 0; k < nparts; k++) {
        const struct part *p = &parts[k];
        const WORD n = p->size;
        SCOPED_TRACE(p->name);
        sim_stop();
        unlink(chip_file.c_str());
        start(nullptr, true, p->name);
        ASSERT_EQ(sim_size(), n);
        BYTE img[CODE_MAX];
        for (int i = 0; i < n; i++)
            img[i] = (BYTE)(i < n / 2 ? i * 5 + 0x21 : ~(i * 3)); // halves unalike
        ASSERT_NE(memcmp(img, img + n / 2, n / 2), 0);
        auto row = [n](const char *op) {
            return n == 2048 ? std::string(op) : std::string(op) + "(" + std::to_string(n) + ")";
        };
        pg.part = p;
        timed(row("program").c_str(), [&] { shown::program(&pg, img); });
        EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + n), std::vector<BYTE>(img, img + n));
        BYTE got[CODE_MAX];
        memset(got, 0, sizeof got);
        timed(row("xread").c_str(), [&] { xread(&pg, got); });
        EXPECT_EQ(std::vector<BYTE>(got, got + n), std::vector<BYTE>(img, img + n));
        int same = CB_DIFFER;
        timed(row("verify").c_str(), [&] { same = shown::verify(&pg, img); });
        EXPECT_EQ(same, CB_OK);
        int empty = CB_OK;
        timed(row("blank").c_str(), [&] { empty = blank(&pg); });
        EXPECT_EQ(empty, CB_DIFFER);
        fake::clear();
        BYTE sig[3];
        signature(&pg, sig);
        EXPECT_EQ(std::vector<BYTE>(sig, sig + 2), std::vector<BYTE>(p->sig, p->sig + 2));
        shown::sibling(sig, p);
        EXPECT_EQ(fake::screen, ""); // the chosen part: no more line
        EXPECT_EQ(findings(), "");
        sim_stop();
        std::vector<BYTE> f = file(chip_file);
        ASSERT_EQ(f.size(), n + 1u);
        EXPECT_EQ(std::vector<BYTE>(f.begin(), f.begin() + n), std::vector<BYTE>(img, img + n));
        start();
    }
}

// The wrong part chosen for the chip in the socket. A 4051 chosen for a
// 2051: P runs on past the chip's last address, the counter wraps and the
// upper half is written over the lower one (the checker says where), and V
// then lists differences. A 2051 chosen for a 4051: P and V see only the
// lower half, so V says the chip is right while its upper half is blank.
// In both, J's extra line names the chip in the socket.
TEST_F(Bench, TheWrongPartChosenForTheChipInTheSocket)
{
    const struct part *c2051 = find_part("AT89C2051"), *c4051 = find_part("AT89C4051");
    BYTE img[CODE_MAX];
    for (int i = 0; i < CODE_MAX; i++)
        img[i] = (BYTE)(i < 2048 ? 0xF0 | (i & 0x0F) : 0x0F | (i & 0xF0)); // halves unalike

    // A 4051 chosen, a 2051 in the socket.
    sim_stop();
    start();
    pg.part = c4051;
    shown::program(&pg, img);
    int past = 0;
    for (int i = 0; i < sim_nfindings(); i++)
        past += sim_finding(i)->rule == RULE_PAST_END;
    EXPECT_EQ(past, 1) << findings();
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(sim_code()[i], (BYTE)(img[i] & img[i + 2048])) << i; // both halves, ANDed
    fake::clear();
    fake::input = std::string(64, 'k');
    EXPECT_EQ(shown::verify(&pg, img), CB_DIFFER);
    EXPECT_NE(fake::screen.find("?0000="), std::string::npos);
    EXPECT_NE(fake::screen.find("?0800="), std::string::npos); // the wrapped reads differ too
    fake::clear();
    BYTE sig[3];
    signature(&pg, sig);
    shown::sibling(sig, c4051);
    EXPECT_EQ(fake::screen, "Il Chip e' un AT89C2051, non un AT89C4051: scegli -p at89c2051.\n");

    // A 2051 chosen, a 4051 in the socket.
    sim_stop();
    start(nullptr, false, "AT89C4051");
    pg.part = c2051;
    shown::program(&pg, img);
    EXPECT_EQ(findings(), "");
    EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + 2048), std::vector<BYTE>(img, img + 2048));
    EXPECT_EQ(std::vector<BYTE>(sim_code() + 2048, sim_code() + 4096), std::vector<BYTE>(2048, 0xFF));
    fake::clear();
    EXPECT_EQ(shown::verify(&pg, img), CB_OK); // only the lower half is seen
    EXPECT_EQ(blank(&pg), CB_DIFFER);
    fake::clear();
    signature(&pg, sig);
    shown::sibling(sig, c2051);
    EXPECT_EQ(fake::screen, "Il Chip e' un AT89C4051, non un AT89C2051: scegli -p at89c4051.\n");
}

} // namespace
