// SPDX-License-Identifier: GPL-2.0-or-later
// The chip operations' sequences on the port log, held against the adapter
// contract; what they report, and what the menu shows of it. What they do
// to a chip is tested on the bench.
#include "contract_log.h"
#include "../support/fake.h"
#include "../support/shown.h"

#include "../../adapter/adapter.h"
#include "../../device/device.h"
#include "../../device/parts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>

namespace {

class Device : public ::testing::Test {
protected:
    struct programmer pg = {};
    BYTE image[CODE_MAX];
    const WORD size = shown::size();

    // call on a copy of the image, with reads as from a chip of n bytes
    // that holds it: the port log's ticks are row's, and no key is read.
    void follows_contract(const char *row, const std::function<void(programmer *, BYTE *)> &call,
                          const struct part *part)
    {
        WORD n = part->size;
        pg.part = part;
        fake::clear();
        int addr = 0;
        fake::on_read = [&](WORD) { return image[addr++ % n]; };
        BYTE copy[CODE_MAX];
        memcpy(copy, image, sizeof copy);
        call(&pg, copy);
        pg.part = default_part();
        EXPECT_EQ(contract::log_ticks(fake::ticks), contract::ticks(row, image));
        EXPECT_EQ(fake::keys, 0);
    }

    void SetUp() override
    {
        fake::clear();
        fake::open_port(&pg.port, 0x378);
        pg.part = default_part();
        for (int i = 0; i < CODE_MAX; i++)
            image[i] = (BYTE)(i * 7 + 3);
    }

    size_t count(char rw, WORD port, BYTE value) const
    {
        return std::count_if(fake::log.begin(), fake::log.end(), [&](const fake::access &a) {
            return a.rw == rw && a.port == port && a.value == value;
        });
    }

    std::vector<BYTE> data_writes() const
    {
        std::vector<BYTE> v;
        for (const fake::access &a : fake::log)
            if (a.rw == 'W' && a.port == 0x378)
                v.push_back(a.value);
        return v;
    }
};

// Every operation, access by access, with its waits exact on the virtual
// clock: reads as from a chip that holds the image.
TEST_F(Device, OperationsFollowTheContract)
{
    const struct {
        const char *row;
        std::function<void(programmer *, BYTE *)> call;
    } table[] = {
        { "reset", [](programmer *p, BYTE *) { idle(p); } },
        { "erase", [](programmer *p, BYTE *) { erase(p); } },
        { "program", [](programmer *p, BYTE *i) { shown::program(p, i); } },
        { "lock(1)", [](programmer *p, BYTE *) { lock(p, 1); } },
        { "lock(2)", [](programmer *p, BYTE *) { lock(p, 2); } },
        { "xread", [](programmer *p, BYTE *i) { xread(p, i); } },
        { "verify", [](programmer *p, BYTE *i) { shown::verify(p, i); } },
        { "blank", [](programmer *p, BYTE *) { blank(p); } },
        { "signature", [](programmer *p, BYTE *) { shown::signature(p); } },
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.row);
        follows_contract(t.row, t.call, default_part());
    }
}

// The operations whose length is the part's, for each part of the table:
// the row of its size (the AT89C2051's rows have no size in their name).
TEST_F(Device, EveryPartsOperationsFollowTheContract)
{
    for (int k = 0; k < nparts; k++) {
        const WORD n = parts[k].size;
        auto row = [n](const char *op) {
            return n == 2048 ? std::string(op) : std::string(op) + "(" + std::to_string(n) + ")";
        };
        const struct {
            std::string row;
            std::function<void(programmer *, BYTE *)> call;
        } table[] = {
            { row("program"), [](programmer *p, BYTE *i) { shown::program(p, i); } },
            { row("xread"), [](programmer *p, BYTE *i) { xread(p, i); } },
            { row("verify"), [](programmer *p, BYTE *i) { shown::verify(p, i); } },
            { row("blank"), [](programmer *p, BYTE *) { blank(p); } },
        };
        for (const auto &t : table) {
            SCOPED_TRACE(std::string(parts[k].name) + " " + t.row);
            follows_contract(t.row.c_str(), t.call, &parts[k]);
        }
    }
}

// Asked to stop after byte n, each operation does no more bytes, makes its
// usual ending and returns CB_STOPPED; a stop asked once the last byte is
// done changes nothing. Erase and lock have one step, their pulse.
TEST_F(Device, StopBetweenBytesEndsAsWhenDone)
{
    struct stop_at {
        WORD n;
        int calls;
        static int step(void *ctx, int, WORD done, WORD)
        {
            stop_at *s = static_cast<stop_at *>(ctx);
            s->calls++;
            return done == s->n;
        }
    };
    const struct {
        const char *row;
        WORD n;
        int stage;
        std::function<int(programmer *, BYTE *)> call;
    } table[] = {
        { "stopped_erase", 0, STAGE_ERASE, [](programmer *p, BYTE *) { return erase(p); } },
        { "stopped_lock(1)", 0, STAGE_LOCK, [](programmer *p, BYTE *) { return lock(p, 1); } },
        { "stopped_program(0)", 0, STAGE_PROGRAM, [](programmer *p, BYTE *i) { return program(p, i, PROGRAM_ALL); } },
        { "stopped_program(5)", 5, STAGE_PROGRAM, [](programmer *p, BYTE *i) { return program(p, i, PROGRAM_ALL); } },
        { "stopped_xread(5)", 5, STAGE_READ, [](programmer *p, BYTE *i) { return xread(p, i); } },
        { "stopped_verify(5)", 5, STAGE_VERIFY, [](programmer *p, BYTE *i) { return verify(p, i, nullptr); } },
        { "stopped_blank(5)", 5, STAGE_BLANK, [](programmer *p, BYTE *) { return blank(p); } },
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.row);
        stop_at s = { t.n, 0 };
        pg.progress = { stop_at::step, &s };
        int result = CB_OK;
        follows_contract(t.row, [&](programmer *p, BYTE *i) { result = t.call(p, i); }, default_part());
        EXPECT_EQ(result, CB_STOPPED);
        EXPECT_EQ(s.calls, t.n + 1); // none after the stop
    }
    // A stop asked at the end is too late to change anything.
    struct {
        static int step(void *, int, WORD done, WORD total) { return done == total; }
    } late;
    pg.progress = { late.step, nullptr };
    follows_contract("program", [](programmer *p, BYTE *i) { EXPECT_EQ(program(p, i, PROGRAM_ALL), CB_OK); },
                     default_part());
    follows_contract("erase", [](programmer *p, BYTE *) { EXPECT_EQ(erase(p), CB_OK); },
                     default_part());
    pg.progress.step = nullptr;
}

// Every operation that takes time reports its stage, 0 first, each byte in
// turn, and the total last; the menu's P never asks to stop.
TEST_F(Device, EveryLongOperationReportsItsStage)
{
    struct seen {
        std::vector<int> stages;
        std::vector<WORD> done;
        WORD total = 0;
        static int step(void *ctx, int stage, WORD done, WORD total)
        {
            seen *s = static_cast<seen *>(ctx);
            s->stages.push_back(stage);
            s->done.push_back(done);
            s->total = total;
            return 0;
        }
    };
    const struct {
        int stage;
        WORD total;
        std::function<int(programmer *, BYTE *)> call;
    } table[] = {
        { STAGE_ERASE, 1, [](programmer *p, BYTE *) { return erase(p); } },
        { STAGE_LOCK, 1, [](programmer *p, BYTE *) { return lock(p, 2); } },
        { STAGE_PROGRAM, size, [](programmer *p, BYTE *i) { return program(p, i, PROGRAM_ALL); } },
        { STAGE_READ, size, [](programmer *p, BYTE *i) { return xread(p, i); } },
        { STAGE_VERIFY, size, [](programmer *p, BYTE *i) { return verify(p, i, nullptr); } },
        { STAGE_BLANK, size, [](programmer *p, BYTE *) { return blank(p); } },
    };
    for (const auto &t : table) {
        SCOPED_TRACE(t.stage);
        fake::clear();
        seen s;
        pg.progress = { seen::step, &s };
        t.call(&pg, image);
        ASSERT_EQ(s.done.size(), t.total + 1u);
        for (WORD i = 0; i <= t.total; i++) {
            ASSERT_EQ(s.done[i], i);
            ASSERT_EQ(s.stages[i], t.stage);
        }
        EXPECT_EQ(s.total, t.total);
    }
    pg.progress.step = nullptr;
    BYTE sig[3];
    fake::clear();
    EXPECT_EQ(signature(&pg, sig), CB_OK); // no progress: three bytes
}

// With PROGRAM_SKIP_FF a byte that is 0xFF in the image only moves the
// address on; every other byte is written with exactly its usual waits.
// PROGRAM_ALL writes every byte, 0xFF ones too.
TEST_F(Device, ProgramSkipsTheBytesThatAreFF)
{
    for (int a = 0; a < CODE_MAX; a++)
        image[a] = (a % 7 == 0 || (a >= 100 && a < 300)) ? 0xFF : (BYTE)(a * 5 + 1);
    image[size - 1] = 0xFF;
    ASSERT_EQ(image[0], 0xFF);
    std::string want = contract::ticks("program_opening");
    int written = 0;
    for (WORD a = 0; a < size; a++) {
        bool skip = image[a] == 0xFF;
        written += !skip;
        want += " " + (skip ? contract::ticks("skip_byte") : contract::ticks("program_byte", &image[a]));
    }
    want += " " + contract::ticks("program_ending");
    fake::clear();
    EXPECT_EQ(program(&pg, image, PROGRAM_SKIP_FF), CB_OK);
    EXPECT_EQ(contract::log_ticks(fake::ticks), want);
    EXPECT_EQ(count('W', 0x37A, 0x03), (size_t)written); // PROG pulses
    EXPECT_EQ(count('W', 0x37A, 0x06), (size_t)size);    // one address step each
    EXPECT_EQ(pg.control, 0x0F);

    fake::clear();
    EXPECT_EQ(program(&pg, image, PROGRAM_ALL), CB_OK);
    EXPECT_EQ(contract::log_ticks(fake::ticks), contract::ticks("program", image));
}

TEST_F(Device, EraseSequence)
{
    erase(&pg);
    EXPECT_EQ(contract::log_accesses(), contract::accesses("erase"));
    EXPECT_EQ(pg.control, 0x0F);
    EXPECT_EQ(pg.data, 0xF7);
    EXPECT_EQ(fake::screen, "");
    // The erase pulse: 10000 us, 100 times a byte's.
    size_t i = 0;
    while (fake::log[i].value != 0x03)
        i++;
    EXPECT_EQ(fake::log[i + 1].tick - fake::log[i].tick, 11932u);
}

TEST_F(Device, LockSelectsModeAndGivesOneShortPulse)
{
    const struct { int lbit; const char *row; } table[] = { { 1, "lock(1)" }, { 2, "lock(2)" } };
    for (const auto &t : table) {
        fake::clear();
        lock(&pg, t.lbit);
        EXPECT_EQ(contract::log_accesses(), contract::accesses(t.row));
        size_t i = 0;
        while (fake::log[i].value != 0x03)
            i++;
        EXPECT_EQ(fake::log[i + 1].tick - fake::log[i].tick, 120u); // 119 ticks
        EXPECT_EQ(fake::screen, "");
    }
}

TEST_F(Device, LockWithAnotherBitTouchesNothing)
{
    for (int lbit : { 0, 3, -1 }) {
        EXPECT_EQ(lock(&pg, lbit), CB_BAD_ARG);
        EXPECT_TRUE(fake::log.empty()) << lbit;
    }
}

TEST_F(Device, ProgramWritesEveryByteInOrderAndLeavesIdle)
{
    BYTE before[CODE_MAX];
    memcpy(before, image, sizeof image);
    program(&pg, image, PROGRAM_ALL);
    EXPECT_EQ(memcmp(before, image, sizeof image), 0);
    // Latch values, then the 2048 image bytes, then disable_RST and reset.
    std::vector<BYTE> d = data_writes();
    ASSERT_EQ(d.size(), 3u + size + 2u);
    EXPECT_EQ(d[0], 0xF7);
    EXPECT_EQ(d[1], 0x17);
    EXPECT_EQ(d[2], 0x07);
    for (int a = 0; a < size; a++)
        ASSERT_EQ(d[3 + a], image[a]) << a;
    EXPECT_EQ(d[3 + size], 0x17); // the shadow, not the last byte
    EXPECT_EQ(d[4 + size], 0xF7);
    EXPECT_EQ(count('W', 0x37A, 0x03), (size_t)size); // PROG pulses
    EXPECT_EQ(count('W', 0x37A, 0x06), (size_t)size); // XTAL1 pulses
    EXPECT_EQ(pg.control, 0x0F);
    EXPECT_EQ(pg.data, 0xF7);
    EXPECT_EQ(fake::screen, ""); // the menu says what P does
}

// What the menu shows of P, as program reports it.
TEST_F(Device, ProgramReportsItsStartProgressAndLongPulses)
{
    std::vector<WORD> steps;
    pg.progress = { [](void *ctx, int stage, WORD done, WORD total) {
                       EXPECT_EQ(stage, STAGE_PROGRAM);
                       EXPECT_EQ(total, shown::size());
                       static_cast<std::vector<WORD> *>(ctx)->push_back(done);
                       return 0;
                   },
                    &steps };
    EXPECT_EQ(program(&pg, image, PROGRAM_ALL), CB_OK);
    EXPECT_EQ(pg.long_pulses, 0);
    ASSERT_EQ(steps.size(), size + 1u);
    for (WORD i = 0; i <= size; i++)
        ASSERT_EQ(steps[i], i);
    pg.progress.step = nullptr;
    fake::clear();
    shown::program(&pg, image);
    EXPECT_EQ(fake::screen, "Attendere... Sto programmando il Chip!\n");
}

TEST_F(Device, ProgramPrintsBeforeTheFirstByteAfterItsOpening)
{
    shown::program(&pg, image);
    size_t first_byte = 0;
    int latch_writes = 0;
    while (latch_writes < 4) // F7, 17, 07, then the first image byte
        if (fake::log[first_byte++].port == 0x378)
            latch_writes++;
    const fake::access &a = fake::log[first_byte - 1];
    EXPECT_GT(a.shown, 0u);
    EXPECT_EQ(fake::log[first_byte - 2].shown, 0u); // nothing during the opening
    // All of the opening's waits come first: reset, set_function,
    // enable_RST and 15 ms, about 79 ms.
    std::vector<contract_step> steps = contract::steps("program");
    size_t first = 0;
    while (first < steps.size() && !(steps[first].reg == 'D' && steps[first].value == CONTRACT_ANY))
        first++; // the first D**, the first image byte
    ASSERT_LT(first, steps.size());
    EXPECT_EQ(a.tick, contract::ticks_before("program", first));
}

TEST_F(Device, ProgramByteStepWaits)
{
    program(&pg, image, PROGRAM_ALL);
    // The step of address 5: byte, 119, PROG 119, 3579, XTAL1 1193, 119.
    size_t i = 0;
    int seen = 0;
    while (!(fake::log[i].port == 0x378 && ++seen == 3 + 6))
        i++;
    const fake::access *s = &fake::log[i];
    EXPECT_EQ(s[0].value, image[5]);
    EXPECT_EQ(s[1].value, 0x03);
    EXPECT_EQ(s[2].value, 0x07);
    EXPECT_EQ(s[3].value, 0x06);
    EXPECT_EQ(s[4].value, 0x07);
    EXPECT_EQ(s[1].tick - s[0].tick, 120u);
    EXPECT_EQ(s[2].tick - s[1].tick, 120u);
    EXPECT_EQ(s[3].tick - s[2].tick, 3580u);
    EXPECT_EQ(s[4].tick - s[3].tick, 1194u);
    EXPECT_EQ(s[5].tick - s[4].tick, 120u);
}

TEST_F(Device, ReadOperationsOpenAndCloseAlike)
{
    // reset, set_function(3), 10 ms, enable_read, 10 ms ... disable_read.
    const std::string opening = contract::accesses("read_opening(3)");
    const std::string closing = contract::accesses("disable_read");
    xread(&pg, image);
    std::string w = contract::log_accesses();
    EXPECT_EQ(w.substr(0, opening.size()), opening);
    EXPECT_EQ(w.substr(w.size() - closing.size()), closing);
    EXPECT_EQ(count('R', 0x378, 0xFF), (size_t)size);
    EXPECT_EQ(count('W', 0x37A, 0x26), (size_t)size);
    EXPECT_EQ(pg.control, 0x07);
    EXPECT_EQ(pg.data, 0x13); // the read mode stays latched
}

TEST_F(Device, XreadStoresWhatTheLinesRead)
{
    int addr = 0;
    fake::on_read = [&](WORD) { return (BYTE)(addr++ ^ 0x5A); };
    xread(&pg, image);
    for (int a = 0; a < size; a++)
        ASSERT_EQ(image[a], (BYTE)(a ^ 0x5A)) << a;
    EXPECT_EQ(fake::screen, "");
}

TEST_F(Device, BlankFindsOneByteAtEitherEnd)
{
    for (int odd : { 0, size - 1, -1 }) {
        fake::clear();
        int addr = 0;
        fake::on_read = [&](WORD) { return (BYTE)(addr++ == odd ? 0xFE : 0xFF); };
        int r = blank(&pg);
        EXPECT_EQ(r, odd < 0 ? CB_OK : CB_DIFFER) << odd;
        EXPECT_EQ(count('W', 0x37A, 0x26), (size_t)size) << odd;
        EXPECT_EQ(fake::screen, "");
    }
}

TEST_F(Device, SignatureReadsThreeBytesWithTwoPulses)
{
    const BYTE sig[3] = { 0x1E, 0x21, 0x0A };
    int n = 0;
    fake::on_read = [&](WORD) { return sig[n++]; };
    BYTE got[3];
    signature(&pg, got);
    EXPECT_EQ(std::vector<BYTE>(got, got + 3), std::vector<BYTE>(sig, sig + 3));
    EXPECT_EQ(fake::screen, "");
    shown::signature_lines(got);
    EXPECT_EQ(fake::screen,
              "signature byte 1:  1E\nsignature byte 2:  21\nsignature byte 3:  0A\n");
    EXPECT_EQ(contract::log_accesses(), contract::accesses("signature"));
    // The first byte is read right after the opening's second 10 ms wait,
    // which follows enable_read's own 1 ms.
    const fake::access *r = nullptr;
    for (const fake::access &a : fake::log)
        if (!r && a.rw == 'R')
            r = &a;
    EXPECT_EQ(r[0].tick - r[-1].tick, 1194u + 11932u);
}

// The table of chips: the names -p takes, the signatures J tells apart,
// the default, and the buffer that holds the largest part.
TEST(Parts, NamesSignaturesAndTheDefault)
{
    const struct {
        const char *name;
        WORD size;
        BYTE sig2;
        const char *title;
    } want[] = {
        { "AT89C1051", 1024, 0x11, "89C1051" },
        { "AT89C2051", 2048, 0x21, "89C2051" },
        { "AT89C4051", 4096, 0x41, "89C4051" },
    };
    ASSERT_EQ(nparts, 3);
    for (const auto &w : want) {
        const struct part *p = find_part(w.name);
        ASSERT_NE(p, nullptr) << w.name;
        EXPECT_STREQ(p->name, w.name);
        EXPECT_STREQ(p->title, w.title);
        EXPECT_EQ(p->size, w.size);
        EXPECT_LE(p->size, CODE_MAX);
        std::string lower = w.name, bare = w.name + 2;
        for (char &c : lower)
            c = (char)tolower((unsigned char)c);
        for (const std::string &n : { lower, bare, std::string("aT") + bare, std::string("89c") + (w.name + 5) })
            EXPECT_EQ(find_part(n.c_str()), p) << n;
        const BYTE sig[2] = { 0x1E, w.sig2 };
        EXPECT_EQ(part_by_signature(sig), p);
    }
    for (const char *bad : { "", "AT", "at89c", "2051", "at89c20510", "at89c2051 ", "xt89c2051", "89s2051" })
        EXPECT_EQ(find_part(bad), nullptr) << bad;
    for (const auto &sig : { std::vector<BYTE>{ 0xFF, 0xFF }, { 0x1E, 0x51 }, { 0x21, 0x1E }, { 0x00, 0x21 } })
        EXPECT_EQ(part_by_signature(sig.data()), nullptr);
    EXPECT_STREQ(default_part()->name, "AT89C2051");
}

// J's line after the signature bytes when they are another part's: that
// part and its option; nothing for the chosen part or an unknown chip.
TEST_F(Device, SignatureOfAnotherPartNamesItAndItsOption)
{
    const struct part *c1051 = find_part("at89c1051"), *c2051 = find_part("at89c2051"),
                      *c4051 = find_part("at89c4051");
    ASSERT_TRUE(c1051 && c2051 && c4051);
    const struct {
        const struct part *chosen;
        BYTE sig[3];
        const char *line;
    } table[] = {
        { c2051, { 0x1E, 0x21, 0xFF }, "" },
        { c2051, { 0x1E, 0x41, 0xFF }, "Il Chip e' un AT89C4051, non un AT89C2051: scegli -p at89c4051.\n" },
        { c2051, { 0x1E, 0x11, 0xFF }, "Il Chip e' un AT89C1051, non un AT89C2051: scegli -p at89c1051.\n" },
        { c4051, { 0x1E, 0x21, 0xFF }, "Il Chip e' un AT89C2051, non un AT89C4051: scegli -p at89c2051.\n" },
        { c4051, { 0x1E, 0x41, 0xFF }, "" },
        { c1051, { 0x1E, 0x11, 0x00 }, "" },
        { c2051, { 0xFF, 0xFF, 0xFF }, "" }, // an empty socket
        { c2051, { 0x1E, 0x51, 0xFF }, "" }, // a chip the table does not know
        { c4051, { 0x21, 0x1E, 0xFF }, "" },
    };
    for (const auto &t : table) {
        fake::clear();
        shown::sibling(t.sig, t.chosen);
        EXPECT_EQ(fake::screen, t.line) << t.chosen->name << " " << (int)t.sig[1];
    }
}

// verify: the chip reads as the image with differences at chosen addresses.
class Verify : public Device {
protected:
    int run(const std::vector<int> &diffs)
    {
        int addr = 0;
        fake::on_read = [this, diffs, addr](WORD) mutable {
            int a = addr++;
            bool differ = std::find(diffs.begin(), diffs.end(), a) != diffs.end();
            return (BYTE)(differ ? image[a] ^ 0xFF : image[a]);
        };
        fake::input = std::string(64, 'k');
        return shown::verify(&pg, image);
    }

    static std::string entry(int a, BYTE chip, BYTE buf)
    {
        char s[16];
        snprintf(s, sizeof s, "?%04X=%02X#%02X ", a, chip, buf);
        return s;
    }
};

TEST_F(Verify, EqualChipPrintsNothing)
{
    EXPECT_EQ(run({}), CB_OK);
    EXPECT_EQ(fake::screen, "");
    EXPECT_EQ(fake::keys, 0);
    const std::string closing = contract::accesses("disable_read");
    const std::string w = contract::log_accesses();
    EXPECT_EQ(w.substr(w.size() - closing.size()), closing);
}

TEST_F(Verify, OneDifferenceAtTheLastAddress)
{
    EXPECT_EQ(run({ size - 1 }), CB_DIFFER);
    BYTE b = image[size - 1];
    // The prompt's leading newline ends the entry's line.
    EXPECT_EQ(fake::screen, "{CLS}" + entry(size - 1, b ^ 0xFF, b) +
                                "\nPremi un tasto per continuare\n{KEY}{CLS}");
}

TEST_F(Verify, SixDifferencesMakeOneFullLine)
{
    EXPECT_EQ(run({ 1, 2, 3, 4, 5, 6 }), CB_DIFFER);
    std::string line;
    for (int a = 1; a <= 6; a++)
        line += entry(a, image[a] ^ 0xFF, image[a]);
    EXPECT_EQ(line.size(), 72u);
    EXPECT_EQ(fake::screen, "{CLS}" + line + "\n\nPremi un tasto per continuare\n{KEY}{CLS}");
}

TEST_F(Verify, PagesOf132Entries)
{
    std::vector<int> d;
    for (int a = 0; a < 132; a++)
        d.push_back(a * 3);
    EXPECT_EQ(run(d), CB_DIFFER);
    EXPECT_EQ(fake::keys, 2);
    // The page prompt after the 132nd entry, then the final prompt alone.
    const std::string prompt = "\nPremi un tasto per continuare\n{KEY}{CLS}";
    std::string s = fake::screen;
    ASSERT_GE(s.size(), 2 * prompt.size());
    EXPECT_EQ(s.substr(s.size() - 2 * prompt.size()), prompt + prompt);
    EXPECT_EQ(std::count(s.begin(), s.end(), '?'), 132);
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 22 + 2 * 2);
}

TEST_F(Verify, EveryByteDifferent)
{
    std::vector<int> d;
    for (int a = 0; a < size; a++)
        d.push_back(a);
    EXPECT_EQ(run(d), CB_DIFFER);
    EXPECT_EQ(fake::keys, 16); // 15 page prompts and the final one
    const std::string &s = fake::screen;
    EXPECT_EQ(std::count(s.begin(), s.end(), '?'), size);
    // 341 full lines and a last line of 2 entries ended by the final prompt.
    std::string tail = "\n" + entry(0x7FE, image[0x7FE] ^ 0xFF, image[0x7FE]) +
                       entry(0x7FF, image[0x7FF] ^ 0xFF, image[0x7FF]) +
                       "\nPremi un tasto per continuare\n{KEY}{CLS}";
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
    EXPECT_EQ(count('W', 0x37A, 0x26), (size_t)size);
}

TEST_F(Verify, KeyWaitHoldsTheChipAtTheAddress)
{
    // The page prompt comes between the read of the 132nd difference and
    // its XTAL1 pulse.
    std::vector<int> d;
    for (int a = 0; a < 132; a++)
        d.push_back(a);
    run(d);
    size_t key_at = fake::screen.find("{KEY}");
    const fake::access *read131 = nullptr;
    int reads = 0;
    for (const fake::access &a : fake::log)
        if (a.rw == 'R' && reads++ == 131)
            read131 = &a;
    ASSERT_NE(read131, nullptr);
    EXPECT_LT(read131->shown, key_at);
    EXPECT_EQ(read131[1].value, 0x26);
    EXPECT_GT(read131[1].shown, key_at);
}

} // namespace
