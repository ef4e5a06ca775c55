// SPDX-License-Identifier: GPL-2.0-or-later
// The adapter and the model of the AT89C2051 and its siblings against the
// datasheets, driven through the port registers.
#include "hand.h"

namespace {

class Model : public Hand {
protected:
    void fill()
    {
        for (int i = 0; i < sim_size(); i++)
            sim_code()[i] = (BYTE)(i * 7 + 1);
    }
};

TEST_F(Model, PowerOnAndIdle)
{
    EXPECT_EQ(sim_latch(), 0xF7); // reset latched the idle value
    EXPECT_EQ(sim_control(), 0x0F);
    EXPECT_EQ(sim_rst(), 0);
    EXPECT_EQ(sim_mode(), 7);
    // Lines driven by the PC read back what it drives.
    dat(0x5A);
    EXPECT_EQ(rd(), 0x5A);
}

TEST_F(Model, LatchTakesTheLinesOnTheRisingClockOnly)
{
    dat(0x13);
    ctl(0x0D); // clock low: the latch holds
    EXPECT_EQ(sim_latch(), 0xF7);
    ctl(0x0F);
    EXPECT_EQ(sim_latch(), 0x13);
    EXPECT_EQ(sim_rst(), 5);
    EXPECT_EQ(sim_mode(), 3);
    dat(0x07); // clock high: holds
    EXPECT_EQ(sim_latch(), 0x13);
    ctl(0x0D);
    ctl(0x0F);
    EXPECT_EQ(sim_rst(), 12);
    EXPECT_EQ(sim_mode(), 7);
    dat(0xF7);
    ctl(0x0D);
    ctl(0x0F);
    EXPECT_EQ(sim_rst(), 0); // bits 5-7 all 1
}

TEST_F(Model, AddressResetsOnRstFromZeroAndAdvancesWithXtal1)
{
    fill();
    read_mode(3);
    EXPECT_EQ(sim_address(), 0);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(rd(), sim_code()[i]) << i;
        pulse_XTAL1(&pg, 100);
        xdelay(&pg.port, T_100US);
    }
    EXPECT_EQ(sim_address(), 5);
    // Idle and back: the counter starts again at 0.
    read_mode(3);
    EXPECT_EQ(sim_address(), 0);
    EXPECT_EQ(rd(), sim_code()[0]);
    // It wraps after 0x7FF.
    for (int i = 0; i < sim_size(); i++)
        xtal1();
    EXPECT_EQ(sim_address(), 0);
    EXPECT_EQ(sim_counts()->xtal1, 5u + 2048);
}

TEST_F(Model, RstFrom5To12VKeepsTheAddress)
{
    reset(&pg);
    set_function(&pg, 7);
    xtal1();
    xtal1();
    xtal1();
    enable_RST(&pg);
    EXPECT_EQ(sim_rst(), 12);
    EXPECT_EQ(sim_address(), 3);
    disable_RST(&pg);
    EXPECT_EQ(sim_address(), 3);
}

TEST_F(Model, SignatureBytes)
{
    read_mode(0);
    std::vector<BYTE> got;
    for (int i = 0; i < 4; i++) {
        got.push_back(rd());
        xtal1();
    }
    EXPECT_EQ(got, (std::vector<BYTE>{ 0x1E, 0x21, 0xFF, 0xFF }));
}

TEST_F(Model, ChipDrivesOnlyInAReadModeAt5VWithTheLinesTurned)
{
    sim_code()[0] = 0x42;
    reset(&pg);
    set_function(&pg, 3);
    ctl(0x07); // lines back to output: the PC's value
    dat(0x99);
    EXPECT_EQ(rd(), 0x99);
    ctl(0x27);
    EXPECT_EQ(rd(), 0x42);
    write_mode(7); // a write mode: nobody drives, the lines float high
    ctl(0x27);
    EXPECT_EQ(rd(), 0xFF);
}

// One PROG pulse in each write mode, starting from a programmed, unlocked
// chip (0xF0 at 0) or, for the lock bits, from each lock state.
struct pulse_case {
    const char *name;
    BYTE mode;
    BYTE lock_before;
    BYTE cell_after; // of cell 0 (holding 0xF0), writing 0x3C
    BYTE lock_after;
};

void PrintTo(const pulse_case &c, std::ostream *os)
{
    *os << c.name;
}

class Modes : public Model, public ::testing::WithParamInterface<pulse_case> {};

TEST_P(Modes, OnePulse)
{
    const pulse_case &c = GetParam();
    sim_code()[0] = 0xF0;
    sim_code()[1] = 0x11;
    sim_set_lock(c.lock_before);
    write_mode(c.mode);
    write_byte(0x3C);
    EXPECT_EQ(sim_code()[0], c.cell_after);
    EXPECT_EQ(sim_lock(), c.lock_after);
    if (c.mode == 8)
        EXPECT_EQ(sim_code()[1], 0xFF);
    else
        EXPECT_EQ(sim_code()[1], 0x11);
}

INSTANTIATE_TEST_SUITE_P(Datasheet, Modes,
                         ::testing::Values(
                             pulse_case{ "program_unlocked", 7, 0, 0x30, 0 }, // old AND new
                             pulse_case{ "program_under_lock2", 7, LOCK_LB2, 0x30, LOCK_LB2 },
                             pulse_case{ "program_under_lock1", 7, LOCK_LB1, 0xF0, LOCK_LB1 }, // blocked
                             pulse_case{ "lock1", 15, 0, 0xF0, LOCK_LB1 },
                             pulse_case{ "lock2_over_lock1", 12, LOCK_LB1, 0xF0, LOCK_LB1 | LOCK_LB2 },
                             pulse_case{ "erase_both_locked", 8, LOCK_LB1 | LOCK_LB2, 0xFF, 0 }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Model, WritesOnlyAt12V)
{
    sim_code()[0] = 0xF0;
    reset(&pg);
    set_function(&pg, 7); // RST at 5 V
    write_byte(0x00);
    EXPECT_EQ(sim_code()[0], 0xF0);
    EXPECT_EQ(rules(), std::vector<finding_rule>{ RULE_PROG_MODE });
}

TEST_F(Model, WrittenBytesAreReadBackAtTheirAddresses)
{
    write_mode(7);
    for (int i = 0; i < 4; i++) {
        write_byte((BYTE)(0xA0 + i));
        xtal1();
    }
    EXPECT_EQ(sim_counts()->writes, 4u);
    read_mode(3);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(rd(), 0xA0 + i);
        xtal1();
    }
    EXPECT_EQ(rd(), 0xFF);
    EXPECT_EQ(findings(), "");
}

TEST_F(Model, BusyFor1200usAfterAByteWrite)
{
    write_mode(7);
    dat(0x00);
    wait(T_100US);
    ctl(0x03);
    wait(119);
    EXPECT_FALSE(sim_busy());
    ctl(0x07);
    wait(1430);
    EXPECT_TRUE(sim_busy());
    wait(1);
    EXPECT_FALSE(sim_busy()); // 1.2 ms = 1431 ticks
}

TEST_F(Model, LockBit2HidesCodeButNotTheSignature)
{
    fill();
    sim_set_lock(LOCK_LB2);
    read_mode(3);
    EXPECT_EQ(rd(), 0xFF);
    xtal1();
    EXPECT_EQ(rd(), 0xFF);
    read_mode(0);
    EXPECT_EQ(rd(), 0x1E);
}

TEST_F(Model, EmptySocket)
{
    start("nochip");
    read_mode(0);
    EXPECT_EQ(rd(), 0xFF);
    read_mode(3);
    EXPECT_EQ(rd(), 0xFF);
    write_mode(7);
    write_byte(0x00);
    write_mode(15);
    write_byte(0x00);
    EXPECT_EQ(sim_code()[0], 0xFF);
    EXPECT_EQ(sim_lock(), 0);
    EXPECT_EQ(sim_counts()->writes, 0u);
}

TEST_F(Model, StuckCells)
{
    start("stuck=1:5A,7ff:00");
    read_mode(3);
    std::vector<BYTE> got;
    for (int i = 0; i < sim_size(); i++) {
        got.push_back(rd());
        xtal1();
    }
    std::vector<BYTE> want(2048, 0xFF);
    want[1] = 0x5A;
    want[0x7FF] = 0x00;
    EXPECT_EQ(got, want);
    EXPECT_EQ(sim_code()[1], 0xFF); // the memory itself is unchanged
}

// The three parts of the family, each in the socket in turn: its size,
// its signature, its counter wrapping after its last address, its stuck
// cells' range; and the names CHIPBURN_SIM_PART takes.
struct part_case {
    const char *setting; // as given
    const char *name;
    WORD size;
    BYTE sig;
};

void PrintTo(const part_case &c, std::ostream *os)
{
    *os << c.name;
}

class Family : public Model, public ::testing::WithParamInterface<part_case> {};

TEST_P(Family, SizeSignatureAndAddresses)
{
    const part_case &c = GetParam();
    start(nullptr, nullptr, c.setting);
    EXPECT_STREQ(sim_part(), c.name);
    ASSERT_EQ(sim_size(), c.size);
    read_mode(0);
    std::vector<BYTE> sig;
    for (int i = 0; i < 4; i++) {
        sig.push_back(rd());
        xtal1();
    }
    EXPECT_EQ(sig, (std::vector<BYTE>{ 0x1E, c.sig, 0xFF, 0xFF }));

    fill();
    read_mode(3);
    std::vector<BYTE> got, want(sim_code(), sim_code() + c.size);
    for (int i = 0; i < c.size; i++) {
        got.push_back(rd());
        xtal1();
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(sim_address(), 0); // wrapped after the last address
    EXPECT_EQ(rd(), sim_code()[0]);
    EXPECT_EQ(findings(), "");

    // The bytes past the last address are the lower ones again.
    write_mode(7);
    for (int i = 0; i < c.size; i++)
        xtal1();
    write_byte(0x00);
    EXPECT_EQ(sim_code()[0], 0x00);

    char last[16], past[16];
    snprintf(last, sizeof last, "stuck=%x:1", c.size - 1);
    snprintf(past, sizeof past, "stuck=%x:1", c.size);
    EXPECT_EQ(sim_set_fault(last), 0) << sim_error();
    EXPECT_EQ(sim_set_fault(past), -1) << past;
}

INSTANTIATE_TEST_SUITE_P(Parts, Family,
                         ::testing::Values(part_case{ "at89c1051", "AT89C1051", 1024, 0x11 },
                                           part_case{ nullptr, "AT89C2051", 2048, 0x21 },
                                           part_case{ "89C4051", "AT89C4051", 4096, 0x41 }),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Model, PartSettings)
{
    for (auto [setting, name] : std::vector<std::pair<const char *, const char *>>{
             { "", "AT89C2051" }, { "AT89C2051", "AT89C2051" }, { "at89C1051", "AT89C1051" },
             { "89c1051", "AT89C1051" }, { "aT89c4051", "AT89C4051" } }) {
        start(nullptr, nullptr, setting);
        EXPECT_STREQ(sim_part(), name) << setting;
    }
    sim_settings s;
    memset(&s, 0, sizeof s);
    for (const char *bad : { "4051", "at89c4052", "at89c4051 ", "AT", "89C51", "at89s4051" }) {
        s.part = bad;
        EXPECT_EQ(sim_start(&s), -1) << bad;
        EXPECT_EQ(std::string(sim_error()),
                  std::string("CHIPBURN_SIM_PART: unknown part '") + bad +
                      "' (AT89C1051, AT89C2051, AT89C4051)");
    }
    // Stuck cells are checked against the part's addresses.
    s.part = "at89c1051";
    s.fault = "stuck=400:00";
    EXPECT_EQ(sim_start(&s), -1);
    EXPECT_NE(std::string(sim_error()).find("hex 0-3FF"), std::string::npos) << sim_error();
}

TEST_F(Model, FaultSettings)
{
    for (const char *bad : { "nochips", "stuck=", "stuck=1", "stuck=1:", "stuck=800:1", "stuck=1:100",
                             "stuck=g:1", "stuck=1:2,", "stuck=-1:2", "stuck=1:2;3:4" }) {
        EXPECT_EQ(sim_set_fault(bad), -1) << bad;
        EXPECT_NE(std::string(sim_error()).find("CHIPBURN_SIM_FAULT"), std::string::npos) << bad;
    }
    sim_settings s;
    memset(&s, 0, sizeof s);
    s.fault = "stuck=zz:1";
    EXPECT_EQ(sim_start(&s), -1);
    // A bad fault leaves the good one in place.
    start();
    ASSERT_EQ(sim_set_fault("stuck=0:12"), 0);
    EXPECT_EQ(sim_set_fault("stuck=0:x"), -1);
    read_mode(3);
    EXPECT_EQ(rd(), 0x12);
    ASSERT_EQ(sim_set_fault(nullptr), 0);
    EXPECT_EQ(rd(), 0xFF);
}

TEST_F(Model, Ports)
{
    sim_settings s;
    memset(&s, 0, sizeof s);
    for (auto [ports, one, two] : std::vector<std::tuple<const char *, WORD, WORD>>{
             { nullptr, 0x378, 0x278 }, { "12", 0x378, 0x278 }, { "1", 0x378, 0 },
             { "2", 0, 0x278 }, { "", 0, 0 } }) {
        s.ports = ports;
        ASSERT_EQ(sim_start(&s), 0) << sim_error();
        for (int n : { 1, 2 }) {
            struct port p = {};
            struct port_error e;
            WORD want = n == 1 ? one : two;
            EXPECT_EQ(sim_open_port(&p, n, &e), want ? CB_OK : CB_PORT_MISSING)
                << (ports ? ports : "default") << " " << n;
            EXPECT_EQ(p.pdata, want);
        }
    }
    // An absent port takes nothing and reads 0xFF.
    sim_outp(0x378, 0x12);
    EXPECT_EQ(sim_inp(0x378), 0xFF);
    EXPECT_EQ(sim_counts()->outs, 0u);
    s.ports = "3";
    EXPECT_EQ(sim_start(&s), -1);
    EXPECT_NE(std::string(sim_error()).find("CHIPBURN_SIM_PORTS"), std::string::npos);
}

TEST_F(Model, TraceLinesCarryTheirTicks)
{
    start(); // the trace so far: power-on and one reset
    EXPECT_EQ(std::string(sim_trace()),
              "0 W C 0D\n"
              "1194 W D F7\n"
              "2388 W C 0D\n"
              "14320 W C 0F\n");
    wait(10);
    dat(0xA5);
    EXPECT_EQ(rd(), 0xA5);
    std::string t = sim_trace();
    EXPECT_EQ(t.substr(t.size() - 26), "26262 W D A5\n26262 R D A5\n");
}

} // namespace
