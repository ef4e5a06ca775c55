// The line primitives: exact register writes and the waits after each.
#include "../support/fake.h"

#include "../../adapter/adapter.h"
#include "../../timing/timing.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

// The virtual clock moves one tick per sample and xdelay(n) takes n + 1
// samples (its first one included), two for n = 0.
BIGINT cost(BIGINT n)
{
    return (n ? n : 1) + 1;
}

// Expected writes as "C0D:1193 DF7:1193+1193 C27:": each write, then the
// waits made before the next access (or the return).
std::string expect_ticks(const std::string &want)
{
    std::istringstream in(want);
    std::string item, out;
    while (in >> item) {
        size_t colon = item.find(':');
        BIGINT sum = 0;
        std::istringstream waits(item.substr(colon + 1));
        std::string w;
        while (std::getline(waits, w, '+'))
            if (!w.empty())
                sum += cost(std::stoul(w));
        out += (out.empty() ? "" : " ") + item.substr(0, colon) + ":" + std::to_string(sum);
    }
    return out;
}

// What the primitive did: each write with the ticks until the next access.
std::string actual_ticks(BIGINT end)
{
    std::string out;
    for (size_t i = 0; i < fake::log.size(); i++) {
        BIGINT next = i + 1 < fake::log.size() ? fake::log[i + 1].tick : end;
        out += (out.empty() ? "" : " ") + fake::writes(i).substr(0, 3) + ":" +
               std::to_string(next - fake::log[i].tick);
    }
    return out;
}

struct primitive_case {
    const char *name;
    BYTE control, data; // shadows on entry
    std::function<void(BYTE *, BYTE *)> call;
    const char *writes; // expected writes and waits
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
    pdata = 0x378;
    pctrl = 0x37A;
    BYTE control = c.control, data = c.data;
    c.call(&control, &data);
    EXPECT_EQ(actual_ticks(fake::ticks), expect_ticks(c.writes));
    EXPECT_EQ(control, c.control_after);
    EXPECT_EQ(data, c.data_after);
    for (const fake::access &a : fake::log)
        EXPECT_TRUE(a.port == 0x378 || a.port == 0x37A);
}

const primitive_case CASES[] = {
    { "reset_from_zero", 0x00, 0x00, [](BYTE *c, BYTE *d) { reset(c, d); },
      "C0D:1193 DF7:1193 C0D:11931 C0F:11931", 0x0F, 0xF7 },
    { "reset_from_read_mode", 0x07, 0x13, [](BYTE *c, BYTE *d) { reset(c, d); },
      "C0D:1193 DF7:1193 C0D:11931 C0F:11931", 0x0F, 0xF7 },
    { "set_function_read_code", 0x0F, 0xF7, [](BYTE *c, BYTE *d) { set_function(3, c, d); },
      "D13:1193 C0D:11931 C0F:1193 C2F:1193+1193 C27:", 0x27, 0x13 },
    { "set_function_read_signature", 0x0F, 0xF7, [](BYTE *c, BYTE *d) { set_function(0, c, d); },
      "D10:1193 C0D:11931 C0F:1193 C2F:1193+1193 C27:", 0x27, 0x10 },
    { "set_function_erase", 0x0F, 0xF7, [](BYTE *c, BYTE *d) { set_function(8, c, d); },
      "D18:1193 C0D:11931 C0F:1193 C07:", 0x07, 0x18 },
    { "set_function_lock2", 0x0F, 0xF7, [](BYTE *c, BYTE *d) { set_function(12, c, d); },
      "D1C:1193 C0D:11931 C0F:1193 C07:", 0x07, 0x1C },
    { "enable_RST", 0x07, 0x18, [](BYTE *c, BYTE *d) { enable_RST(c, d); },
      "D08:11931 C05:11931 C07:11931", 0x07, 0x08 },
    { "disable_RST", 0x07, 0x08, [](BYTE *c, BYTE *d) { disable_RST(c, d); },
      "D18:11931 C05:11931 C07:11931", 0x07, 0x18 },
    { "pulse_erase", 0x07, 0x08, [](BYTE *c, BYTE *) { pulse(c, 10000); },
      "C03:11931 C07:", 0x07, 0x08 },
    { "pulse_byte", 0x07, 0x07, [](BYTE *c, BYTE *) { pulse(c, 100); },
      "C03:119 C07:", 0x07, 0x07 },
    { "pulse_XTAL1_read", 0x27, 0x13, [](BYTE *c, BYTE *) { pulse_XTAL1(c, 100); },
      "C26:119 C27:", 0x27, 0x13 },
    { "pulse_XTAL1_program", 0x07, 0x07, [](BYTE *c, BYTE *) { pulse_XTAL1(c, 1000); },
      "C06:1193 C07:", 0x07, 0x07 },
    { "pulse_zero_width", 0x07, 0x07, [](BYTE *c, BYTE *) { pulse(c, 0); },
      "C03:0 C07:", 0x07, 0x07 },
    { "enable_read", 0x07, 0x13, [](BYTE *c, BYTE *) { enable_read(c); },
      "C27:1193", 0x27, 0x13 },
    { "enable_read_again", 0x27, 0x13, [](BYTE *c, BYTE *) { enable_read(c); },
      "C27:1193", 0x27, 0x13 },
    { "disable_read", 0x27, 0x13, [](BYTE *c, BYTE *) { disable_read(c); },
      "C27:1193 C07:", 0x07, 0x13 },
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
