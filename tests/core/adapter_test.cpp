// SPDX-License-Identifier: GPL-2.0-or-later
// The line primitives: exact register writes and the waits after each, as
// the adapter contract gives them.
#include "contract_log.h"
#include "../support/fake.h"

#include "../../adapter/adapter.h"
#include "../../timing/timing.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct primitive_case {
    const char *name;
    BYTE control, data; // shadows on entry
    std::function<void(programmer *)> call;
    const char *row; // of the adapter contract
    BYTE control_after, data_after;
};

void PrintTo(const primitive_case &c, std::ostream *os)
{
    *os << c.name;
}

class Primitive : public ::testing::TestWithParam<primitive_case> {};

TEST_P(Primitive, WritesAndWaits)
{
    const primitive_case &c = GetParam();
    fake::clear();
    struct programmer pg = {};
    fake::open_port(&pg.port, 0x378);
    pg.control = c.control;
    pg.data = c.data;
    c.call(&pg);
    EXPECT_EQ(contract::log_ticks(fake::ticks), contract::ticks(c.row));
    EXPECT_EQ(pg.control, c.control_after);
    EXPECT_EQ(pg.data, c.data_after);
    for (const fake::access &a : fake::log)
        EXPECT_TRUE(a.port == 0x378 || a.port == 0x37A);
}

const primitive_case CASES[] = {
    { "reset_from_zero", 0x00, 0x00, [](programmer *p) { reset(p); },
      "reset", 0x0F, 0xF7 },
    { "reset_from_read_mode", 0x07, 0x13, [](programmer *p) { reset(p); },
      "reset", 0x0F, 0xF7 },
    { "set_function_read_code", 0x0F, 0xF7, [](programmer *p) { set_function(p, 3); },
      "set_function(3)", 0x27, 0x13 },
    { "set_function_read_signature", 0x0F, 0xF7, [](programmer *p) { set_function(p, 0); },
      "set_function(0)", 0x27, 0x10 },
    { "set_function_erase", 0x0F, 0xF7, [](programmer *p) { set_function(p, 8); },
      "set_function(8)", 0x07, 0x18 },
    { "set_function_lock2", 0x0F, 0xF7, [](programmer *p) { set_function(p, 12); },
      "set_function(12)", 0x07, 0x1C },
    { "set_function_write_code", 0x0F, 0xF7, [](programmer *p) { set_function(p, 7); },
      "set_function(7)", 0x07, 0x17 },
    { "set_function_lock1", 0x0F, 0xF7, [](programmer *p) { set_function(p, 15); },
      "set_function(15)", 0x07, 0x1F },
    { "enable_RST", 0x07, 0x18, [](programmer *p) { enable_RST(p); },
      "enable_RST(8)", 0x07, 0x08 },
    { "disable_RST", 0x07, 0x08, [](programmer *p) { disable_RST(p); },
      "disable_RST(8)", 0x07, 0x18 },
    { "enable_RST_write_code", 0x07, 0x17, [](programmer *p) { enable_RST(p); },
      "enable_RST(7)", 0x07, 0x07 },
    { "disable_RST_write_code", 0x07, 0x07, [](programmer *p) { disable_RST(p); },
      "disable_RST(7)", 0x07, 0x17 },
    { "enable_RST_lock1", 0x07, 0x1F, [](programmer *p) { enable_RST(p); },
      "enable_RST(15)", 0x07, 0x0F },
    { "enable_RST_lock2", 0x07, 0x1C, [](programmer *p) { enable_RST(p); },
      "enable_RST(12)", 0x07, 0x0C },
    { "pulse_erase", 0x07, 0x08, [](programmer *p) { pulse(p, 10000); },
      "pulse(10000)", 0x07, 0x08 },
    { "pulse_byte", 0x07, 0x07, [](programmer *p) { pulse(p, 100); },
      "pulse(100)", 0x07, 0x07 },
    { "pulse_XTAL1_read", 0x27, 0x13, [](programmer *p) { pulse_XTAL1(p, 100); },
      "pulse_XTAL1(100)", 0x27, 0x13 },
    { "pulse_XTAL1_program", 0x07, 0x07, [](programmer *p) { pulse_XTAL1(p, 1000); },
      "pulse_XTAL1(1000)", 0x07, 0x07 },
    { "pulse_zero_width", 0x07, 0x07, [](programmer *p) { pulse(p, 0); },
      "pulse(0)", 0x07, 0x07 },
    { "enable_read", 0x07, 0x13, [](programmer *p) { enable_read(p); },
      "enable_read", 0x27, 0x13 },
    { "enable_read_again", 0x27, 0x13, [](programmer *p) { enable_read(p); },
      "enable_read", 0x27, 0x13 },
    { "disable_read", 0x27, 0x13, [](programmer *p) { disable_read(p); },
      "disable_read", 0x07, 0x13 },
};

INSTANTIATE_TEST_SUITE_P(Lines, Primitive, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MicrosecondsToTicks, TruncatedProductWithFactor119318)
{
    // The factor is 1.19318, not 1.193182: 10000 us is 11931, not 11932.
    const struct { int us; BIGINT ticks; } table[] = {
        { 0, 0 }, { 1, 1 }, { 10, 11 }, { 100, 119 }, { 1000, 1193 },
        { 3000, 3579 }, { 10000, 11931 }, { 15000, 17897 }, { 32767, 39096 },
    };
    for (const auto &t : table)
        EXPECT_EQ(us2ticks(t.us), t.ticks) << t.us;
    // Over the whole range: the product taken in double precision, truncated.
    for (int us = 0; us <= 32767; us++)
        ASSERT_EQ(us2ticks(us), (BIGINT)(us * 1.19318)) << us;
}

} // namespace
