// SPDX-License-Identifier: GPL-2.0-or-later
// The adapter contract's reader, and the table itself: every row expands
// and no name is given twice.
#include "contract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

enum { ROOM = CONTRACT_STEPS };

struct expansion {
    int n;
    std::string err;
    std::vector<contract_step> step;
};

expansion expand(const char *text, const char *row, const BYTE *image = nullptr, int room = ROOM)
{
    expansion e;
    e.step.resize(room);
    char err[160];
    e.n = contract_expand_text(text, row, image, e.step.data(), room, err, sizeof err);
    e.err = err;
    return e;
}

TEST(ContractTable, EveryRowExpandsAndEachNameIsGivenOnce)
{
    char names[64][CONTRACT_NAME];
    int n = contract_names(CONTRACT_TEXT, names, 64);
    ASSERT_GT(n, 0);
    ASSERT_LE(n, 64);
    std::set<std::string> seen;
    for (int i = 0; i < n; i++) {
        EXPECT_TRUE(seen.insert(names[i]).second) << names[i] << " is given twice";
        // After an access, as a row that begins with a wait is used.
        std::string probe = std::string(CONTRACT_TEXT) + "\nprobe C00 " + names[i] + "\n";
        expansion e = expand(probe.c_str(), "probe");
        EXPECT_GT(e.n, 1) << names[i] << ": " << e.err;
    }
    // The operations the tests and the benchmark hold the core against.
    for (const char *op : { "erase", "program", "lock(1)", "lock(2)", "xread", "verify", "blank",
                            "signature", "program(1024)", "program(4096)", "xread(1024)",
                            "xread(4096)", "verify(1024)", "verify(4096)", "blank(1024)",
                            "blank(4096)" })
        EXPECT_TRUE(seen.count(op)) << op;
}

// The siblings' rows are the AT89C2051's with another number of bytes:
// each expands to what the 2051's row does with its 2048 changed.
TEST(ContractTable, SiblingRowsDifferOnlyInTheirByteCount)
{
    auto same = [](const contract_step &a, const contract_step &b) {
        return a.rw == b.rw && a.reg == b.reg && a.value == b.value && a.nwaits == b.nwaits &&
               std::equal(a.wait, a.wait + a.nwaits, b.wait);
    };
    for (std::string op : { "program", "xread", "verify", "blank" }) {
        const char *begin, *end;
        ASSERT_EQ(contract_find(CONTRACT_TEXT, op.c_str(), op.size(), &begin, &end), 0) << op;
        std::string items(begin, end);
        size_t at = items.find("2048*");
        ASSERT_NE(at, std::string::npos) << op;
        ASSERT_EQ(items.find("2048*", at + 1), std::string::npos) << op;
        for (std::string size : { "1024", "4096" }) {
            std::string row = op + "(" + size + ")";
            std::string probe = std::string(CONTRACT_TEXT) + "\nprobe " + items.substr(0, at) + size +
                                items.substr(at + 4);
            expansion want = expand(probe.c_str(), "probe"), got = expand(CONTRACT_TEXT, row.c_str());
            ASSERT_GT(want.n, 0) << want.err;
            ASSERT_EQ(got.n, want.n) << row << ": " << got.err;
            for (int i = 0; i < got.n; i++)
                ASSERT_TRUE(same(got.step[i], want.step[i])) << row << " access " << i;
        }
    }
}

TEST(ContractReader, RowsWithinRowsWaitsAndImageBytes)
{
    const char text[] = "# a comment\n"
                        "outer   C0D:5+6 2*inner  # inner twice\n"
                        "        +7 R\n"
                        "\n"
                        "inner   D**:1 C27:\n";
    const BYTE image[CONTRACT_IMAGE] = { 0x5A, 0xA5 };
    expansion e = expand(text, "outer", image);
    ASSERT_EQ(e.n, 6) << e.err;
    const struct { char rw, reg; int value; std::vector<BIGINT> waits; } want[] = {
        { 'W', 'C', 0x0D, { 5, 6 } }, { 'W', 'D', 0x5A, { 1 } }, { 'W', 'C', 0x27, {} },
        { 'W', 'D', 0xA5, { 1 } },    { 'W', 'C', 0x27, { 7 } }, { 'R', 'D', CONTRACT_ANY, {} },
    };
    for (int i = 0; i < e.n; i++) {
        const contract_step &s = e.step[i];
        EXPECT_EQ(s.rw, want[i].rw) << i;
        EXPECT_EQ(s.reg, want[i].reg) << i;
        EXPECT_EQ(s.value, want[i].value) << i;
        EXPECT_EQ(std::vector<BIGINT>(s.wait, s.wait + s.nwaits), want[i].waits) << i;
    }
    EXPECT_EQ(contract_ticks(e.step.data(), e.n), 20u);
    EXPECT_EQ(contract_nwaits(e.step.data(), e.n), 5);
    // Without an image the bytes stay open.
    e = expand(text, "outer");
    EXPECT_EQ(e.step[1].value, CONTRACT_ANY);
}

TEST(ContractReader, RefusesWhatItCannotRead)
{
    const struct { const char *text, *row; int room; const char *err; } table[] = {
        { "a C0D\n", "b", ROOM, "no such row: \"b\"" },
        { "a C0G\n", "a", ROOM, "not an access: \"C0G\"" },
        { "a C0", "a", ROOM, "no such row: \"C0\"" },
        { "a d0D\n", "a", ROOM, "no such row: \"d0D\"" },
        { "a C0D:12x\n", "a", ROOM, "not a wait in ticks: \"12x\"" },
        { "a C0D:1++2\n", "a", ROOM, "not a wait in ticks: \"1++2\"" },
        { "a +5 C0D\n", "a", ROOM, "a wait before any access: \"5\"" },
        { "a C0D:1+2+3+4 +5\n", "a", ROOM, "too many waits after one access: \"5\"" },
        { "a C0D b\nb a\n", "a", ROOM, "rows nested too deep (a row within itself?)" },
        { "a 3*b\nb C0D\n", "a", 2, "more accesses than room for them, at: \"C0D\"" },
        { "a 4097*b\nb D**\n", "a", 8192, "more image bytes than the image holds: \"D**\"" },
    };
    const BYTE image[CONTRACT_IMAGE] = { 0 };
    for (const auto &t : table) {
        expansion e = expand(t.text, t.row, image, t.room);
        EXPECT_EQ(e.n, -1) << t.text;
        EXPECT_EQ(e.err.substr(0, strlen(t.err)), t.err) << t.text;
    }
}

} // namespace
