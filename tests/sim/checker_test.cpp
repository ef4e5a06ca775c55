// SPDX-License-Identifier: GPL-2.0-or-later
// The datasheet checker: each rule broken by a sequence, and the same
// sequence kept just inside the rule, which must give no finding.
#include "hand.h"

#include <functional>

namespace {

class Checker;

struct rule_case {
    const char *name;
    finding_rule rule;
    std::function<void(Checker &)> bad, good;
};

// What a failure names the case by: the struct holds pointers.
void PrintTo(const rule_case &c, std::ostream *os)
{
    *os << c.name;
}

class Checker : public Hand, public ::testing::WithParamInterface<rule_case> {
public:
    void C(BYTE v) { ctl(v); }
    void D(BYTE v) { dat(v); }
    void R() { rd(); }
    void W(unsigned long long t) { wait(t); }
    void writing(BYTE mode) { write_mode(mode); }
    void reading(BYTE mode) { read_mode(mode); }
    void byte(BYTE v, unsigned long long width) { write_byte(v, width); }
    void X() { xtal1(); }

    // A write mode at 5 V, as set_function leaves it.
    void at5V(BYTE mode)
    {
        reset(&pg);
        set_function(&pg, mode);
    }

    // A PROG pulse of `width` ticks, data put `setup` ticks before it.
    void prog(BYTE v, unsigned long long setup, unsigned long long width)
    {
        D(v);
        W(setup);
        C(0x03);
        W(width);
        C(0x07);
    }

    // A latch value clocked in by hand: data, clock low, clock high.
    void latch(BYTE v)
    {
        D(v);
        W(T_1MS);
        C(pg.control & ~C_LATCH);
        W(T_10MS);
        C(pg.control | C_LATCH);
        W(T_1MS);
    }

    // Mode 7 at 5 V, then RST to 12 V by hand and a PROG pulse `after`
    // ticks later.
    void rst12_then_prog(unsigned long long after)
    {
        latch(0x17);
        D(0x07);
        W(T_1MS);
        C(0x0D);
        W(T_10MS);
        C(0x0F); // RST reaches 12 V
        W(after);
        C(0x0B);
        W(119);
        C(0x0F);
    }
};

const rule_case CASES[] = {
    { "UndefinedMode", RULE_MODE,
      [](Checker &h) { h.latch(0x15); },  // mode 5 at 5 V
      [](Checker &h) { h.latch(0xE5); } }, // the same pins with RST at 0 V
    { "UndefinedModeAt12V", RULE_MODE,
      [](Checker &h) { h.latch(0x01); },
      [](Checker &h) { h.latch(0x0C); } },
    { "ProgInAReadMode", RULE_PROG_MODE,
      [](Checker &h) { h.reading(3); h.C(0x23); h.W(119); h.C(0x27); },
      [](Checker &h) { h.writing(15); h.C(0x03); h.W(119); h.C(0x07); } },
    { "ProgAt5V", RULE_PROG_MODE,
      [](Checker &h) { h.at5V(7); h.prog(0xFF, 119, 119); },
      [](Checker &h) { h.writing(7); h.prog(0xFF, 119, 119); } },
    { "ProgTooLong", RULE_PROG_WIDTH,
      [](Checker &h) { h.writing(7); h.byte(0xFF, 132); },
      [](Checker &h) { h.writing(7); h.byte(0xFF, 131); } },
    { "ProgTooShort", RULE_PROG_WIDTH,
      [](Checker &h) { h.writing(12); h.byte(0xFF, 0); },
      [](Checker &h) { h.writing(12); h.byte(0xFF, 1); } },
    { "EraseTooShort", RULE_ERASE_WIDTH,
      [](Checker &h) { h.writing(8); h.byte(0xFF, 11930); },
      [](Checker &h) { h.writing(8); h.byte(0xFF, 11931); } },
    { "DataSetup", RULE_DATA_SETUP,
      [](Checker &h) { h.writing(7); h.prog(0x55, 0, 119); },
      [](Checker &h) { h.writing(7); h.prog(0x55, 1, 119); } },
    { "DataWhileProgLow", RULE_DATA_PROG,
      [](Checker &h) {
          h.writing(7);
          h.D(0x55); h.W(119); h.C(0x03); h.W(50);
          h.D(0x66); h.W(69); h.C(0x07);
      },
      [](Checker &h) {
          h.writing(7);
          h.D(0x55); h.W(119); h.C(0x03); h.W(50);
          h.D(0x55); h.W(69); h.C(0x07); // the same value: no change
      } },
    { "DataHold", RULE_DATA_HOLD,
      [](Checker &h) { h.writing(7); h.prog(0x55, 119, 119); h.D(0x66); },
      [](Checker &h) { h.writing(7); h.prog(0x55, 119, 119); h.W(1); h.D(0x66); } },
    { "TurningTheLinesIsAChange", RULE_DATA_HOLD,
      [](Checker &h) { h.writing(7); h.prog(0x55, 119, 119); h.C(0x27); },
      [](Checker &h) { h.writing(7); h.prog(0x55, 119, 119); h.W(1); h.C(0x27); } },
    { "RstSetup", RULE_RST_SETUP,
      [](Checker &h) { h.rst12_then_prog(10); },
      [](Checker &h) { h.rst12_then_prog(11); } },
    { "WriteCycle", RULE_WRITE_CYCLE,
      [](Checker &h) { h.writing(7); h.prog(0xFF, 119, 119); h.W(2385); h.X(); },
      [](Checker &h) { h.writing(7); h.prog(0xFF, 119, 119); h.W(2386); h.X(); } },
    { "CodeReadAt12V", RULE_READ_12V,
      [](Checker &h) { h.latch(0x03); h.C(0x27); h.R(); },
      [](Checker &h) { h.latch(0x13); h.C(0x27); h.R(); } },
    { "SignatureReadAt12V", RULE_READ_12V,
      [](Checker &h) { h.latch(0x00); h.C(0x27); h.R(); },
      [](Checker &h) { h.latch(0x10); h.C(0x27); h.R(); } },
    { "PastTheLastAddress", RULE_PAST_END, // once, however far past
      [](Checker &h) { h.reading(3); for (int i = 0; i < 2048 + 3; i++) h.X(); },
      [](Checker &h) {
          h.reading(3);
          for (int i = 0; i < 2048; i++) h.X();
          h.reading(3); // the counter starts again
          for (int i = 0; i < 2048; i++) h.X();
      } },
    { "OverwriteNote", RULE_OVERWRITE,
      [](Checker &h) { sim_code()[0] = 0xF0; h.writing(7); h.byte(0x3C, 119); },
      [](Checker &h) { sim_code()[0] = 0xFF; h.writing(7); h.byte(0x3C, 119); } },
};

TEST_P(Checker, Breaking)
{
    GetParam().bad(*this);
    EXPECT_EQ(rules(), std::vector<finding_rule>{ GetParam().rule }) << findings();
}

TEST_P(Checker, JustInside)
{
    GetParam().good(*this);
    EXPECT_EQ(findings(), "");
}

INSTANTIATE_TEST_SUITE_P(Rules, Checker, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<rule_case> &i) { return i.param.name; });

class Findings : public Hand {};

TEST_F(Findings, CarryTheTickOfTheAccessAndFollowItInTheTrace)
{
    write_mode(7);
    dat(0x55);
    unsigned long long t = sim_ticks();
    ctl(0x03);
    ASSERT_EQ(sim_nfindings(), 1);
    const finding *f = sim_finding(0);
    EXPECT_EQ(f->tick, t);
    std::string trace = sim_trace();
    std::string tail = std::to_string(t) + " W D 55\n" + std::to_string(t) + " W C 03\n" +
                       std::to_string(t) + " ! " + f->text + "\n";
    ASSERT_GE(trace.size(), tail.size());
    EXPECT_EQ(trace.substr(trace.size() - tail.size()), tail);
    EXPECT_EQ(sim_finding(1), nullptr);
}

} // namespace
