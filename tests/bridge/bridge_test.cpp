// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge end to end: the firmware's own ELF in simavr, its pins on the
// simulated bench, the PC's side of the line driving it through a
// pseudo-terminal with the contract's sequences. What the bench sees is
// held against the contract access by access (values, order, every wait
// at least its minimum); the chip against what was written; every pulse
// against the cycles asked for; and no byte may be lost on the line.
#include "board.h"
#include "player.h"
#include "trace.h"
#include "../../sim/sim.h"
#include "../contract/contract.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <ostream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

enum {
    C_XTAL1 = 0x01,
    C_PROG = 0x04,
    // A pulse longer than BR_PULSE_EXACT keeps interrupts on: the serial
    // line's two and the tick may all run at its end.
    LATE = 256
};

class Bridge : public ::testing::Test {
protected:
    std::unique_ptr<Board> board;
    struct br_link link;

    void SetUp() override
    {
        memset(&link, 0, sizeof link);
        link.fd = -1;
    }

    void TearDown() override
    {
        br_close(&link);
        board.reset();
        sim_stop();
    }

    // A bench with part in the socket (0: the AT89C2051), the board beside it.
    void start(const char *part = nullptr, int hello_version = -1)
    {
        sim_settings s;
        memset(&s, 0, sizeof s);
        s.virtual_clock = 1;
        s.keep_trace = 1;
        s.part = part;
        ASSERT_EQ(sim_start(&s), 0) << sim_error();
        board.reset(new Board(BRIDGE_ELF, hello_version));
        board->inspect([](const Board::seen &seen) { ASSERT_EQ(seen.trouble, ""); });
    }

    std::string why() const
    {
        const br_status *st = br_state(&link);
        return "result " + std::to_string(st->result) + ", errno " + std::to_string(st->err) +
               ", fault " + std::to_string(st->fault) + "/" + std::to_string(st->what);
    }

    std::string board_state()
    {
        std::string s;
        board->inspect([&](const Board::seen &seen) {
            char line[200];
            snprintf(line, sizeof line, "; the board: cycle %llu, state %d, pc %04x, %llu bytes in, %llu out, started %d",
                     seen.cycle, seen.state, seen.pc, seen.to_avr, seen.from_avr, seen.resets);
            s = line;
        });
        return s;
    }

    void open()
    {
        ASSERT_EQ(br_open(&link, board->device().c_str(), 0), BR_OK) << why();
    }

    struct outcome {
        std::vector<BYTE> reads;
        std::vector<Board::edge> edges; // the control lines during the row
        BYTE control_before = 0;        // and before it
    };

    // Plays row (image: its D** bytes). The bench must have seen exactly
    // the row's accesses, each at least its waits after the one before
    // and the last one's waits before the row's end; no finding, no byte
    // lost, nothing wrong with simavr.
    outcome run(const char *row, const BYTE *image = nullptr)
    {
        outcome out;
        size_t from = 0, edge0 = 0;
        board->inspect([&](const Board::seen &seen) {
            from = strlen(sim_trace());
            edge0 = seen.edges.size();
            out.control_before = sim_control();
        });
        played p = play(&link, row, image);
        EXPECT_EQ(p.result, BR_OK) << row << ": " << p.error << why() << board_state();
        out.reads = p.reads;
        board->inspect([&](const Board::seen &seen) {
            std::string findings;
            std::vector<traced> got = accesses(sim_trace() + from, &findings);
            EXPECT_EQ(findings, "") << row;
            EXPECT_EQ(sim_nfindings(), 0) << row;
            expect_contract(row, image, got, sim_ticks());
            out.edges.assign(seen.edges.begin() + (long)edge0, seen.edges.end());
            EXPECT_EQ(seen.lost, 0u) << row;
            EXPECT_EQ(seen.trouble, "") << row;
        });
        return out;
    }

    static void expect_contract(const char *row, const BYTE *image, const std::vector<traced> &got,
                                unsigned long long end)
    {
        static contract_step st[CONTRACT_STEPS];
        char err[160];
        int n = contract_expand(row, image, st, CONTRACT_STEPS, err, sizeof err);
        ASSERT_GT(n, 0) << row << ": " << err;
        ASSERT_EQ(got.size(), (size_t)n) << row;
        for (int i = 0; i < n; i++) {
            const traced &a = got[(size_t)i];
            unsigned long long next = i + 1 < n ? got[(size_t)i + 1].tick : end;
            bool same = a.rw == st[i].rw && a.reg == st[i].reg &&
                        (st[i].value == CONTRACT_ANY || a.value == st[i].value);
            if (!same || next - a.tick < contract_after(&st[i])) {
                ADD_FAILURE() << row << ", access " << i << " at tick " << a.tick << ": " << a.rw << " "
                              << a.reg << " " << std::hex << a.value << std::dec << ", "
                              << next - a.tick << " ticks to the next; the contract: " << st[i].rw
                              << " " << st[i].reg << " " << std::hex << st[i].value << std::dec
                              << ", at least " << contract_after(&st[i]);
                return;
            }
        }
    }

    // Every PROG pulse of a row, in cycles.
    static std::vector<unsigned long long> prog_pulses(const outcome &o)
    {
        return widths(o.edges, C_PROG, o.control_before);
    }
};

std::vector<BYTE> random_image(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<BYTE> v(n);
    for (auto &b : v)
        b = (BYTE)gen();
    return v;
}

TEST_F(Bridge, EveryOperationOfASession)
{
    start();
    open();
    board->inspect([](const Board::seen &seen) {
        // The handshake drives nothing: the lines are a PC port's at
        // power-on, as the bench's adapter has them.
        EXPECT_TRUE(seen.joined);
        EXPECT_EQ(seen.join_control, 0x0C);
        EXPECT_EQ(seen.join_data, 0x00);
        EXPECT_STREQ(sim_trace(), "");
        memset(sim_code(), 0x5A, sim_size());
        sim_set_lock(LOCK_LB1);
    });
    const unsigned long long byte_pulse = cycles_of(119);
    ASSERT_EQ(byte_pulse, 1596u); // 99.75 us

    EXPECT_EQ(run("signature").reads, (std::vector<BYTE>{ 0x1E, 0x21, 0xFF }));

    outcome erased = run("erase");
    ASSERT_EQ(prog_pulses(erased).size(), 1u);
    EXPECT_GE(prog_pulses(erased)[0], cycles_of(11931)); // at least 10 ms, interrupts on ...
    EXPECT_LE(prog_pulses(erased)[0], cycles_of(11931) + LATE); // ... and a few interrupts more
    board->inspect([](const Board::seen &) {
        EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + sim_size()), std::vector<BYTE>(2048, 0xFF));
        EXPECT_EQ(sim_lock(), 0);
    });
    EXPECT_EQ(run("blank").reads, std::vector<BYTE>(2048, 0xFF));

    std::vector<BYTE> image = random_image(2048, 2051);
    outcome programmed = run("program", image.data());
    EXPECT_EQ(prog_pulses(programmed), std::vector<unsigned long long>(2048, byte_pulse));
    board->inspect([&](const Board::seen &) {
        EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + sim_size()), image);
        EXPECT_EQ(sim_counts()->writes, 2048u);
        EXPECT_EQ(sim_rst(), 0);
    });

    EXPECT_EQ(run("xread").reads, image);
    EXPECT_EQ(run("verify").reads, image);
    EXPECT_EQ(run("blank").reads, image);

    outcome locked = run("lock(1)");
    EXPECT_EQ(prog_pulses(locked), std::vector<unsigned long long>(1, byte_pulse));
    locked = run("lock(2)");
    EXPECT_EQ(prog_pulses(locked), std::vector<unsigned long long>(1, byte_pulse));
    board->inspect([](const Board::seen &) { EXPECT_EQ(sim_lock(), LOCK_LB1 | LOCK_LB2); });
    EXPECT_EQ(run("xread").reads, std::vector<BYTE>(2048, 0xFF));
    board->inspect([&](const Board::seen &seen) {
        EXPECT_EQ(seen.resets, 1);
        EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + sim_size()), image);
    });
}

// The siblings: the same rows with their sizes.
struct sibling {
    const char *part;
    size_t size;
    const char *program, *xread;
};

void PrintTo(const sibling &s, std::ostream *os)
{
    *os << s.part;
}

class Siblings : public Bridge, public ::testing::WithParamInterface<sibling> {
};

TEST_P(Siblings, ProgramAndReadTheirWholeMemory)
{
    const sibling &s = GetParam();
    start(s.part);
    open();
    std::vector<BYTE> image = random_image(s.size, (unsigned)s.size);
    outcome programmed = run(s.program, image.data());
    EXPECT_EQ(prog_pulses(programmed), std::vector<unsigned long long>(s.size, cycles_of(119)));
    EXPECT_EQ(run(s.xread).reads, image);
    board->inspect([&](const Board::seen &) {
        EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + sim_size()), image);
    });
}

INSTANTIATE_TEST_SUITE_P(Parts, Siblings,
                         ::testing::Values(sibling{ "AT89C1051", 1024, "program(1024)", "xread(1024)" },
                                           sibling{ "AT89C4051", 4096, "program(4096)", "xread(4096)" }));

// Pulses of the control lines from the idle state (XTAL1 with RST at 0 V:
// the chip takes no notice): exact to the cycle up to BR_PULSE_EXACT, at
// least their cycles above it, never under BR_PULSE_MIN.
TEST_F(Bridge, PulsesLastTheCyclesAsked)
{
    start();
    open();
    run("reset");
    struct {
        BIGINT ticks;
        unsigned long long low, high; // the width in cycles
    } rows[] = {
        { 0, BR_PULSE_MIN, BR_PULSE_MIN },      // none asked: the shortest
        { 1, cycles_of(1), cycles_of(1) },            // 14 = 4k + 6 + 0
        { 2, cycles_of(2), cycles_of(2) },            // 27: + 1
        { 5, cycles_of(5), cycles_of(5) },            // 68: + 2
        { 3, cycles_of(3), cycles_of(3) },            // 41: + 3
        { 119, cycles_of(119), cycles_of(119) },      // the byte's 100 us
        { 178, cycles_of(178), cycles_of(178) },      // 2387, the longest exact one
        { 179, cycles_of(179), cycles_of(179) + LATE }, // 2401: interrupts on
        { 11931, cycles_of(11931), cycles_of(11931) + LATE }, // the erase's 10 ms
    };
    for (auto &r : rows) {
        ASSERT_EQ(br_pulse(&link, 0x0E, 0x0F, r.ticks), BR_OK) << why();
        ASSERT_EQ(br_wait(&link, 1193), BR_OK);
    }
    ASSERT_EQ(br_sync(&link), BR_OK) << why();
    board->inspect([&](const Board::seen &seen) {
        std::vector<unsigned long long> w = widths(seen.edges, C_XTAL1, 0x0F);
        ASSERT_EQ(w.size(), sizeof rows / sizeof rows[0]);
        for (size_t i = 0; i < w.size(); i++) {
            EXPECT_GE(w[i], rows[i].low) << rows[i].ticks << " ticks";
            EXPECT_LE(w[i], rows[i].high) << rows[i].ticks << " ticks";
        }
        EXPECT_EQ(sim_nfindings(), 0);
        EXPECT_EQ(seen.lost, 0u);
    });
    // A pulse that would turn the data lines around is refused, unsent.
    EXPECT_EQ(br_pulse(&link, 0x2E, 0x2F, 119), BR_EINVAL);
    EXPECT_EQ(br_sync(&link), BR_OK) << why();
}

// The line at its fullest while the firmware spends the longest exact
// pulse with interrupts off again and again: one byte streamed a run, and
// not one lost (the receiver holds two), each on the data lines in turn.
TEST_F(Bridge, NoByteLostDuringTheLongestExactPulses)
{
    start();
    open();
    run("reset");
    ASSERT_EQ(cycles_of(178), 2387u);
    const br_step seq[] = { { BR_S_DATA_IN, 0, 0, 0 }, { BR_S_PULSE, 0x0E, 0x0F, 178 } };
    ASSERT_EQ(br_template(&link, seq, 2), BR_OK) << why();
    std::vector<BYTE> bytes = random_image(600, 7);
    size_t from = 0;
    board->inspect([&](const Board::seen &) { from = strlen(sim_trace()); });
    ASSERT_EQ(br_replay(&link, bytes.data(), nullptr, (long)bytes.size(), nullptr, nullptr, nullptr), BR_OK)
        << why();
    ASSERT_EQ(br_sync(&link), BR_OK) << why();
    board->inspect([&](const Board::seen &seen) {
        EXPECT_EQ(seen.lost, 0u);
        std::string findings;
        std::vector<BYTE> written;
        for (const traced &a : accesses(sim_trace() + from, &findings))
            if (a.reg == 'D')
                written.push_back((BYTE)a.value);
        ASSERT_EQ(written.size(), bytes.size());
        for (size_t i = 0; i < bytes.size(); i++)
            ASSERT_EQ(written[i], bytes[i]) << "byte " << i;
        EXPECT_EQ(widths(seen.edges, C_XTAL1, 0x0F), std::vector<unsigned long long>(600, 2387));
    });
}

// A stop asked between two chunks of P: no more runs are sent than were
// queued, those finish, and the row's ending follows as usual.
TEST_F(Bridge, ReplayStopsBetweenChunks)
{
    start();
    open();
    run("reset");
    run("set_function(7)");
    run("enable_RST(7)");
    ASSERT_EQ(br_wait(&link, 17897), BR_OK);
    std::vector<br_step> seq = steps_of("program_byte");
    ASSERT_FALSE(seq.empty());
    ASSERT_EQ(br_template(&link, seq.data(), (int)seq.size()), BR_OK) << why();
    std::vector<BYTE> image = random_image(2048, 1);
    struct told {
        std::vector<long> done; // every step's
        long asked = -1;        // the first that asked to stop
    } t;
    auto step = [](void *ctx, long done) {
        told *t = static_cast<told *>(ctx);
        t->done.push_back(done);
        if (done >= 32 && t->asked < 0)
            t->asked = done;
        return done >= 32 ? 1 : 0;
    };
    long done = 0;
    EXPECT_EQ(br_replay(&link, image.data(), nullptr, 2048, step, &t, &done), BR_STOPPED);
    ASSERT_GE(t.asked, 32);
    EXPECT_LE(done, t.asked + BR_AHEAD * BR_CHUNK_WRITE); // no more than was queued then
    EXPECT_EQ(done % BR_CHUNK_WRITE, 0);
    ASSERT_EQ(br_sync(&link), BR_OK) << why();
    EXPECT_EQ(t.done.back(), done); // the queued runs have finished, the step told of each chunk
    run("disable_RST(7)");
    ASSERT_EQ(br_wait(&link, 17897), BR_OK);
    run("reset");
    board->inspect([&](const Board::seen &) {
        EXPECT_EQ(sim_counts()->writes, (unsigned long)done);
        EXPECT_EQ(std::vector<BYTE>(sim_code(), sim_code() + done),
                  std::vector<BYTE>(image.begin(), image.begin() + done));
        EXPECT_EQ(std::vector<BYTE>(sim_code() + done, sim_code() + sim_size()),
                  std::vector<BYTE>((size_t)(2048 - done), 0xFF));
        EXPECT_EQ(sim_rst(), 0);
        EXPECT_EQ(sim_nfindings(), 0);
    });
}

// The wiring table of doc/bridge.md (the one the picture is drawn from) is
// the firmware's: each data and control bit the PC writes drives the
// ATmega328P pin the table names, inverted where it says so.
TEST_F(Bridge, TheDocumentedWiringIsTheFirmwares)
{
    std::ifstream f(BRIDGE_DOC);
    ASSERT_TRUE(f) << BRIDGE_DOC;
    std::stringstream text;
    text << f.rdbuf();
    std::string doc = text.str();
    size_t at = doc.find("| signal | PC register bit | DB-25 pin | Arduino pin | ATmega328P pin |");
    ASSERT_NE(at, std::string::npos);
    struct pin {
        bool data;
        int bit;
        bool inverted;
        char port;
        int portbit;
    };
    std::vector<pin> pins;
    std::istringstream lines(doc.substr(at));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line); // the header's rule
    while (std::getline(lines, line) && line.compare(0, 1, "|") == 0) {
        std::vector<std::string> cells;
        std::stringstream row(line.substr(1));
        std::string cell;
        while (std::getline(row, cell, '|'))
            cells.push_back(cell.substr(cell.find_first_not_of(' ')));
        ASSERT_GE(cells.size(), 5u) << line;
        int bit = -1;
        char pport = 0;
        int pbit = -1;
        bool data = cells[1].compare(0, 9, "data bit ") == 0;
        bool control = cells[1].compare(0, 12, "control bit ") == 0;
        if (!data && !control)
            continue; // ground
        bit = atoi(cells[1].c_str() + (data ? 9 : 12));
        ASSERT_EQ(sscanf(cells[4].c_str(), "P%c%d", &pport, &pbit), 2) << line;
        pins.push_back({ data, bit, cells[1].find("inverted") != std::string::npos, pport, pbit });
    }
    ASSERT_EQ(pins.size(), 12u);

    start();
    open();
    auto level = [](const Board::seen &seen, const pin &p) {
        BYTE port = p.port == 'B' ? seen.port_b : p.port == 'C' ? seen.port_c : seen.port_d;
        BYTE ddr = p.port == 'B' ? seen.ddr_b : p.port == 'C' ? seen.ddr_c : seen.ddr_d;
        EXPECT_TRUE(ddr >> p.portbit & 1) << "P" << p.port << p.portbit << " is no output";
        return (port >> p.portbit) & 1;
    };
    // One data bit at a time, then one control bit at a time (the data
    // lines at 0xF7 then, so that a latch clock keeps RST at 0 V).
    for (int bit = 0; bit < 8; bit++) {
        ASSERT_EQ(br_data(&link, (BYTE)(1 << bit)), BR_OK);
        ASSERT_EQ(br_sync(&link), BR_OK);
        board->inspect([&](const Board::seen &seen) {
            for (const pin &p : pins) {
                if (p.data) {
                    EXPECT_EQ(level(seen, p), p.bit == bit ? 1 : 0)
                        << "data bit " << bit << ", P" << p.port << p.portbit;
                }
            }
        });
    }
    ASSERT_EQ(br_data(&link, 0xF7), BR_OK);
    for (int bit = 0; bit < 4; bit++) {
        ASSERT_EQ(br_control(&link, (BYTE)(1 << bit)), BR_OK);
        ASSERT_EQ(br_sync(&link), BR_OK);
        board->inspect([&](const Board::seen &seen) {
            for (const pin &p : pins) {
                if (!p.data) {
                    EXPECT_EQ(level(seen, p), (p.bit == bit) != p.inverted ? 1 : 0)
                        << "control bit " << bit << ", P" << p.port << p.portbit;
                }
            }
        });
    }
}

// A firmware of another protocol version: refused before anything is
// driven.
TEST_F(Bridge, AnotherVersionIsRefusedBeforeAnythingIsDriven)
{
    start(nullptr, BR_VERSION + 1);
    EXPECT_EQ(br_open(&link, board->device().c_str(), 0), BR_EVERSION);
    EXPECT_EQ(br_state(&link)->version, BR_VERSION + 1);
    board->inspect([](const Board::seen &seen) {
        EXPECT_TRUE(seen.joined);
        EXPECT_STREQ(sim_trace(), "");
        EXPECT_EQ(sim_control(), 0x0C);
    });
}

// WAIT 2^24 - 1 cycles (1.05 s), DATA 0, and 300 NOPs that come meanwhile.
std::vector<BYTE> full()
{
    std::vector<BYTE> v = { BR_WAIT, 0xFF, 0xFF, 0xFF, BR_DATA, 0x00 };
    v.insert(v.end(), 300, BR_NOP);
    return v;
}

// What the firmware refuses: it stops, says why, and drives nothing more
// (what came before the fault has run); the next open resets it. Bytes go
// straight onto the line here, past the link's own checks.
TEST_F(Bridge, FirmwareFaultsAndTheResetAfter)
{
    start();
    struct {
        const char *what;
        std::vector<BYTE> bytes;
        int result, fault, cmd;
        size_t accesses; // that reach the bench
    } rows[] = {
        { "no such command", { 0x7F }, BR_EFAULT, BR_F_COMMAND, 0x7F, 0 },
        { "a template's step alone", { BR_DATA_IN }, BR_EFAULT, BR_F_COMMAND, BR_DATA_IN, 0 },
        { "a replay without a template", { BR_REPLAY, 1 }, BR_EFAULT, BR_F_REPLAY, BR_REPLAY, 0 },
        { "a template too long", { BR_TEMPLATE, BR_TEMPLATE_MAX + 1 }, BR_EFAULT, BR_F_TEMPLATE,
          BR_TEMPLATE, 0 },
        { "a SYNC in a template", { BR_TEMPLATE, 2, BR_SYNC, 0 }, BR_EFAULT, BR_F_TEMPLATE, BR_SYNC, 0 },
        { "a pulse that turns the lines", { BR_PULSE, 0x2C, 0x28, 0x00, 0x10, 0x00 }, BR_EFAULT,
          BR_F_PULSE, BR_PULSE, 0 },
        { "a pulse too short", { BR_PULSE, 0x0D, 0x0C, BR_PULSE_MIN - 1, 0, 0 }, BR_EFAULT, BR_F_PULSE,
          BR_PULSE, 0 },
        // A second's wait before a data write, and more bytes meanwhile
        // than the receive buffer holds.
        { "more bytes than the room", full(), BR_EFAULT, BR_F_FULL, 0, 1 },
        // A template that never ends swallows the SYNC: no answer.
        { "a template cut short", { BR_TEMPLATE, BR_TEMPLATE_MAX }, BR_ETIMEDOUT, 0, 0, 0 },
    };
    int opens = 0;
    for (auto &r : rows) {
        SCOPED_TRACE(r.what);
        open();
        opens++;
        size_t from = 0;
        board->inspect([&](const Board::seen &) { from = strlen(sim_trace()); });
        ASSERT_EQ(write(link.fd, r.bytes.data(), r.bytes.size()), (ssize_t)r.bytes.size());
        EXPECT_EQ(br_sync(&link), r.result);
        EXPECT_EQ(br_state(&link)->fault, r.fault);
        EXPECT_EQ(br_state(&link)->what, r.cmd);
        EXPECT_EQ(br_data(&link, 0x55), r.result); // the first failure stays
        board->inspect([&](const Board::seen &) {
            std::string findings;
            EXPECT_EQ(accesses(sim_trace() + from, &findings).size(), r.accesses);
        });
        br_close(&link);
    }
    board->inspect([&](const Board::seen &seen) { EXPECT_EQ(seen.resets, opens); });
}

} // namespace
