// SPDX-License-Identifier: GPL-2.0-or-later
// The one-shot run on the bench with the virtual clock: a table of command
// lines, each on a bench chip of its own (contents, lock bits, fault), that
// checks the exit status, the chip after the run, standard output and
// error, and the trace: a refused run drives nothing but start-up's reset
// and the signature read. Then the fixed order of the steps, --repeat, and
// every exit status of the table.
#include "../support/screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "runs.h"

namespace {

using namespace runs;

// How far check_rows looks at the trace: REFUSED hands the outcome to expect_refused, NONE wants
// the bench never started, and ANY adds no check, so such a row is judged by its status, chip and
// texts.
enum trace_kind { ANY, REFUSED, NONE };

// One command line with the chip it starts from and what it must leave. How strictly out and err
// are compared depends on status: see check_rows, where an empty string does not always mean that
// the program must print nothing.
struct row {
    const char *name;
    std::vector<std::string> args;
    chip before;
    const char *fault; // CHIPBURN_SIM_FAULT, or nullptr
    int status;
    // A function and not a chip, so that nullptr can stand for a run that must leave the chip as
    // it was, lock bits included.
    std::function<chip()> after; // nullptr: as before
    std::string out;             // exact standard output
    std::string err;             // exact standard error
    trace_kind trace;
};

// The files every row may use.
void put_files(const bench &b)
{
    bytes a = image_a();
    spit(b.at("a.bin"), str(a));
    spit(b.at("b.bin"), str(image_b()));
    spit(b.at("a.hex"), hex_of(a, SIZE));
    // 100 bytes, so a run has to fill 2048 - 100 = 1948 bytes with FF.
    spit(b.at("short.bin"), str(bytes(a.begin(), a.begin() + 100)));
    // This file and long.bin are both 2348 bytes long and differ in the last byte alone, so
    // accepting one and refusing the other shows that the bytes past 2048 decide, not the length.
    spit(b.at("long-ff.bin"), str(a) + std::string(300, '\xFF'));
    spit(b.at("long.bin"), str(a) + std::string(299, '\xFF') + "x");
    // 16 bytes at 0x0800, the first address past the last one of the chip, 0x07FF: the smallest
    // step outside.
    spit(b.at("range.hex"), hex_of(bytes(16, 0x55), 16, 0x0800));
    // Both records are well formed with right checksums (01 + 12 = 13, and 13 + ED = 100), so the
    // missing end is the one reason left to refuse the file.
    spit(b.at("dirty.hex"), ":0100000012ED\n:0100010034CA\n"); // no end record
    bytes one = a;
    // XOR with a value other than zero changes the byte whatever image A holds there, so exactly
    // one byte differs.
    one[0x123] ^= 0x5A;
    spit(b.at("one.bin"), str(one)); // one byte off A
}

// The table for the program's default language, Italian. Texts that depend on the images are built
// from them here, so the counts follow if an image changes; those written out, such as the 124
// differing bytes between A and B, have to be changed by hand.
std::vector<row> rows()
{
    const chip ERASED{ erased(), 0 };
    const chip A{ image_a(), 0 };
    const chip B{ image_b(), 0 };
    // The second member holds the lock bits as a mask: 1 is lock bit 1 and 3 is both, as the rows
    // for -l 1 and -l 12 expect.
    const chip A_LOCKED{ image_a(), 3 };
    // Wraps a chip for the after field. The inner lambda captures it by value, since the row
    // outlives this function's locals.
    auto is = [](chip c) { return [c] { return c; }; };
    // The line before programming names the file; the bytes programmed
    // follow, and those skipped for being FF.
    auto programmed = [](const std::string &f, int skipped) {
        // The text stops before the full stop and the line end, which the rows add. With 8 bytes
        // skipped it says 2040 programmed and adds the parenthesis; with none skipped, as under
        // --all-bytes, the parenthesis is gone.
        std::string s = "Programmazione di " + f + "...\nProgrammati " +
                        std::to_string(2048 - skipped) + " byte da " + f;
        return skipped ? s + " (" + std::to_string(skipped) + " byte FF saltati)" : s;
    };
    const bytes a = image_a();
    const int A_FF = (int)std::count(a.begin(), a.end(), 0xFF);
    // The padding counts as skipped too: 1948 bytes of fill plus the FF bytes among the first 100
    // of A.
    const int SHORT_FF = 2048 - 100 + (int)std::count(a.begin(), a.begin() + 100, 0xFF);
    // Two rows need care. Writing with -n over B leaves old and new contents combined, so the chip
    // byte at 0x0010 is expected as A's byte AND B's, and the verify ends with 4. A chip with both
    // lock bits reads as FF everywhere though it still holds A: the difference is thus counted
    // against an erased image and starts at 0x0000, while the chip after the run must be
    // unchanged.
    return {
        { "write", { "-w", "a.bin" }, ERASED, nullptr, 0, is(A),
          SIG + "Chip cancellato.\n" + programmed("a.bin", A_FF) + ".\nVerifica OK: il chip e' uguale a a.bin.\n" +
              SUM_A + " (a.bin)\n",
          "", ANY },
        { "write erases first", { "1", "--write=a.bin", "-q" }, B, nullptr, 0, is(A), "", "", ANY },
        { "write every byte", { "-w", "a.bin", "--all-bytes" }, ERASED, nullptr, 0, is(A),
          SIG + "Chip cancellato.\n" + programmed("a.bin", 0) + ".\nVerifica OK: il chip e' uguale a a.bin.\n" +
              SUM_A + " (a.bin)\n",
          "", ANY },
        { "every byte only with -w", { "-e", "--all-bytes" }, A, nullptr, 64, nullptr, "", "", NONE },
        { "write HEX over a locked chip", { "-w", "a.hex", "-q" }, A_LOCKED, nullptr, 0, is(A), "", "", ANY },
        { "write without erase", { "-n", "-w", "a.bin", "-q" }, B, nullptr, 4,
          is({ both(image_b(), image_a()), 0 }), "",
          "Verifica con a.bin fallita: " + differing(both(image_b(), image_a()), image_a()) +
              " byte diversi, il primo a 0x0010 (chip " +
              [] { char t[8]; snprintf(t, sizeof t, "%02X", image_a()[0x10] & image_b()[0x10]); return std::string(t); }() +
              ", file " + [] { char t[8]; snprintf(t, sizeof t, "%02X", image_a()[0x10]); return std::string(t); }() + ").\n",
          ANY },
        { "write without erase or verify", { "-nVw", "a.bin", "-q" }, B, nullptr, 0,
          is({ both(image_b(), image_a()), 0 }), "", "", ANY },
        { "short image padded", { "-w", "short.bin" }, ERASED, nullptr, 0,
          [] { bytes s = erased(); bytes a = image_a(); std::copy(a.begin(), a.begin() + 100, s.begin()); return chip{ s, 0 }; },
          SIG + "Chip cancellato.\n" + programmed("short.bin", SHORT_FF) + ".\nVerifica OK: il chip e' uguale a short.bin.\n" +
              SUM_S + " (short.bin)\n",
          "short.bin: 100 byte dei 2048 dell'AT89C2051: il resto e' FF.\n", ANY },
        { "longer image, the rest FF", { "-w", "long-ff.bin", "-q" }, ERASED, nullptr, 0, is(A), "", "", ANY },
        { "longer image refused", { "-w", "long.bin" }, B, nullptr, 6, nullptr, SIG,
          "long.bin: piu' lungo dei 2048 byte dell'AT89C2051, e i byte in piu' non sono tutti FF.\n", REFUSED },
        { "HEX outside the chip refused", { "-w", "range.hex" }, B, nullptr, 6, nullptr, SIG,
          "range.hex: file Intel HEX rifiutato.\nRiga 1: indirizzo 0x0800 fuori dalla memoria (0x0000-0x07FF).\n",
          REFUSED },
        { "HEX without end refused", { "-c", "dirty.hex", "-q" }, B, nullptr, 6, nullptr, "",
          "dirty.hex: file Intel HEX rifiutato.\nFine del file senza il record di fine (:00000001FF).\n", REFUSED },
        { "missing file refused", { "-e", "-w", "none.bin" }, A, nullptr, 6, nullptr, SIG,
          "none.bin: impossibile aprire il file.\n", REFUSED },
        { "unwritable output refused", { "-r", "no/such/dir/out.bin", "-e" }, A, nullptr, 6, nullptr, SIG,
          "no/such/dir/out.bin: impossibile scrivere il file.\n", REFUSED },
        { "verify passes", { "-c", "a.bin" }, A, nullptr, 0, nullptr,
          SIG + "Verifica OK: il chip e' uguale a a.bin.\n" + SUM_A + " (a.bin)\n", "", ANY },
        { "verify fails", { "--verify", "b.bin" }, A, nullptr, 4, nullptr, SIG,
          "Verifica con b.bin fallita: 124 byte diversi, il primo a 0x0010 (chip " +
              [] { char t[8]; snprintf(t, sizeof t, "%02X", image_a()[0x10]); return std::string(t); }() +
              ", file " + [] { char t[8]; snprintf(t, sizeof t, "%02X", image_b()[0x10]); return std::string(t); }() + ").\n",
          ANY },
        { "verify of a read-protected chip", { "-c", "a.bin", "-q" }, A_LOCKED, nullptr, 4, nullptr, "",
          "Verifica con a.bin fallita: " + differing(erased(), image_a()) +
              " byte diversi, il primo a 0x0000 (chip FF, file 05).\n",
          ANY },
        { "blank passes", { "-b" }, ERASED, nullptr, 0, nullptr, SIG + "Il chip e' pulito.\n", "", ANY },
        { "blank fails", { "-b" }, A, nullptr, 4, nullptr, SIG, "Il chip NON e' pulito.\n", ANY },
        { "erase clears the lock bits", { "--erase" }, A_LOCKED, nullptr, 0, is(ERASED),
          SIG + "Chip cancellato.\n", "", ANY },
        { "lock bits", { "-l", "12" }, A, nullptr, 0, is({ image_a(), 3 }),
          SIG + "Lock bit 1 scritto.\nLock bit 2 scritto.\n", "", ANY },
        { "lock bit 1", { "--lock=1", "-q" }, A, nullptr, 0, is({ image_a(), 1 }), "", "", ANY },
        { "signature, quiet", { "-s", "-q" }, A, nullptr, 0, nullptr, SIG, "", ANY },
        { "part named", { "-p", "89c2051", "-s" }, A, nullptr, 0, nullptr, SIG, "", ANY },
        { "empty socket refused", { "-w", "a.bin" }, ERASED, "nochip", 5, nullptr,
          "Signature: FF FF FF (nessun chip conosciuto)\n",
          "Signature FF FF FF: nessun chip (zoccolo vuoto o contatto difettoso); usa -y per "
          "procedere comunque.\n",
          REFUSED },
        { "empty socket with -y", { "-y", "-e" }, ERASED, "nochip", 0, nullptr,
          "Signature: FF FF FF (nessun chip conosciuto)\nChip cancellato.\n",
          "Attenzione: signature FF FF FF: nessun chip (zoccolo vuoto o contatto difettoso); procedo "
          "(-y).\n",
          ANY },
        { "unknown part", { "-p", "at89c9999", "-e" }, A, nullptr, 64, nullptr, "", "", NONE },
        { "unknown option", { "-e", "--frobnicate" }, A, nullptr, 64, nullptr, "", "", NONE },
        { "lock bit that does not exist", { "-l", "3" }, A, nullptr, 64, nullptr, "", "", NONE },
        { "port that does not exist", { "-P", "3", "-e" }, A, nullptr, 64, nullptr, "", "", ANY },
        { "device path on the bench", { "-P", "/dev/parport1", "-e" }, A, nullptr, 255, nullptr, "",
          "chipburn-sim: /dev/parport1: il banco ha solo le porte 1 e 2.\n"
          "La Porta specificata non e' implementata.\n",
          ANY },
    };
}

// Each row on a bench chip of its own, the program in the environment env.
void check_rows(const std::vector<row> &table, const std::vector<std::string> &env)
{
    for (const row &r : table) {
        SCOPED_TRACE(r.name);
        // Made inside the loop, so what one row does to the chip or the files cannot reach the
        // next row.
        bench b;
        put_files(b);
        b.put_chip(r.before);
        // A copy for this row: a fault added to the shared list would stay on for every row after
        // it.
        std::vector<std::string> e = env;
        if (r.fault)
            e.push_back(std::string("CHIPBURN_SIM_FAULT=") + r.fault);
        outcome o = b.run(r.args, "", e);
        EXPECT_EQ(o.status, r.status) << o.err;
        // The code and the lock bits are checked for every row, so a refused or failed run that
        // touched the chip shows here even when its messages are right.
        chip want = r.after ? r.after() : r.before;
        // A plain true or false keeps a failure to one short message instead of a listing of
        // bytes.
        EXPECT_TRUE(o.after.code == want.code) << "chip contents";
        EXPECT_EQ(o.after.lock, want.lock);
        // Usage errors come apart from the others because the Italian rows leave err empty for
        // them, which here means "not spelled out" and not "nothing printed".
        if (r.status == 64) {
            // A usage error: its line (and for most the usage) on standard
            // error, before anything is driven.
            EXPECT_EQ(o.out, "");
            // Searching backwards from position 0 can match only at the very start, so this asks
            // whether the text begins with the program's name.
            EXPECT_EQ(o.err.rfind("chipburn: ", 0), 0u) << o.err;
            if (!r.err.empty()) {
                EXPECT_EQ(o.err, r.err);
            }
        } else {
            // An empty out is binding only when the run succeeds. A failing row may leave it empty
            // without claiming that nothing was printed; a failing row that gives a text has it
            // compared in full.
            if (!r.out.empty() || r.status == 0) {
                EXPECT_EQ(o.out, r.out);
            }
            // For every status but 64 standard error is compared in full, so a row that expects a
            // warning or an error has to spell it out, and an unexpected one fails the row.
            EXPECT_EQ(o.err, r.err);
        }
        if (r.trace == REFUSED)
            expect_refused(o);
        // For these rows the mistake has to be found before the bench starts, which is more than
        // leaving the chip unchanged.
        if (r.trace == NONE) {
            EXPECT_FALSE(o.bench_started);
        }
    }
}

TEST(OneShot, TableOfCommandLines)
{
    // No extra environment: the Italian texts are what the program prints without being asked for
    // a language.
    check_rows(rows(), {});
}

// The program in English: C.UTF-8 and LANGUAGE, with the build's
// catalogues.
const std::vector<std::string> ENGLISH = { "LC_ALL=C.UTF-8", "LANGUAGE=en",
                                           "CHIPBURN_LOCALEDIR=" CHIPBURN_TEST_LOCALEDIR };

// Two upper-case digits with a leading zero, as the messages print a byte: 5 gives "05". The
// parameter also narrows the int that an XOR of two bytes yields.
std::string byte_hex(unsigned char v)
{
    char t[8];
    snprintf(t, sizeof t, "%02X", v);
    return t;
}

// The same runs in English, a row for each line and exit status a one-shot
// run can end with (3, 143 and --repeat below).
std::vector<row> english_rows()
{
    const chip ERASED{ erased(), 0 };
    const chip A{ image_a(), 0 };
    const std::string sig = "Signature: 1E 21 FF (AT89C2051)\n";
    // Written out as numbers, and expected both from -w of a.bin and from -r of a chip that holds
    // the same image: the two directions must agree.
    const std::string sum_a = "Sum 0xFC00, CRC-32 0x8D26D017";
    auto is = [](chip c) { return [c] { return c; }; };
    // Follows the error line for an unknown option, but not the one for an unknown part, which
    // lists the known parts instead and stops there.
    const std::string usage =
        "Usage: chipburn [-P PORT] [-p PART] [PORT]   (the menu)\n"
        "       chipburn [-P PORT] [-p PART] [-y] [-q] [--repeat] ACTION...\n"
        "       chipburn PORT [options] ACTION...\n"
        "Actions: -s, -r FILE, -e, -b, -w FILE [-n] [-V] [--all-bytes], -c FILE,\n"
        "         -l 1|2|12\n"
        "chipburn --help for help.\n";
    // The counts are literal here: 2048 - 8 = 2040 bytes programmed for a.bin, and 2048 - 100 =
    // 1948 skipped for short.bin, whose first 100 bytes hold no FF. The row for one.bin is there
    // for the singular, "1 byte differs", beside the plural of b.bin. Unlike the Italian table,
    // the rows with status 64 give their whole text, so check_rows compares it exactly.
    return {
        { "write", { "-w", "a.bin" }, ERASED, nullptr, 0, is(A),
          sig + "Chip erased.\nProgramming a.bin...\nProgrammed 2040 bytes from a.bin (8 FF bytes skipped).\n"
                "Verify OK: the chip is the same as a.bin.\n" + sum_a + " (a.bin)\n",
          "", ANY },
        { "short image padded", { "-V", "-w", "short.bin" }, ERASED, nullptr, 0,
          [] { bytes s = erased(); bytes a = image_a(); std::copy(a.begin(), a.begin() + 100, s.begin()); return chip{ s, 0 }; },
          sig + "Chip erased.\nProgramming short.bin...\nProgrammed 100 bytes from short.bin (1948 FF bytes skipped).\n"
                "Sum 0xC4C6, CRC-32 0x0180526E (short.bin)\n",
          "short.bin: 100 of the 2048 bytes of the AT89C2051: the rest is FF.\n", ANY },
        { "read", { "-r", "out.bin" }, A, nullptr, 0, nullptr,
          sig + "Chip read into out.bin.\n" + sum_a + " (out.bin)\n", "", ANY },
        { "lock bits", { "-l", "12" }, A, nullptr, 0, is({ image_a(), 3 }),
          sig + "Lock bit 1 written.\nLock bit 2 written.\n", "", ANY },
        { "blank passes", { "-b" }, ERASED, nullptr, 0, nullptr, sig + "The chip is blank.\n", "", ANY },
        { "blank fails", { "-b" }, A, nullptr, 4, nullptr, sig, "The chip is NOT blank.\n", ANY },
        { "verify fails", { "--verify", "b.bin" }, A, nullptr, 4, nullptr, sig,
          "Verify against b.bin failed: 124 bytes differ, the first at 0x0010 (chip " +
              byte_hex(image_a()[0x10]) + ", file " + byte_hex(image_b()[0x10]) + ").\n",
          ANY },
        { "verify fails by one byte", { "-c", "one.bin" }, A, nullptr, 4, nullptr, sig,
          "Verify against one.bin failed: 1 byte differs, the first at 0x0123 (chip " +
              byte_hex(image_a()[0x123]) + ", file " + byte_hex(image_a()[0x123] ^ 0x5A) + ").\n",
          ANY },
        { "empty socket refused", { "-w", "a.bin" }, ERASED, "nochip", 5, nullptr,
          "Signature: FF FF FF (no known chip)\n",
          "Signature FF FF FF: no chip (an empty socket or a bad contact); use -y to go on all "
          "the same.\n",
          REFUSED },
        { "empty socket with -y", { "-y", "-e" }, ERASED, "nochip", 0, nullptr,
          "Signature: FF FF FF (no known chip)\nChip erased.\n",
          "Warning: signature FF FF FF: no chip (an empty socket or a bad contact); going on "
          "(-y).\n",
          ANY },
        { "another part", { "-p", "at89c4051", "-e" }, A, nullptr, 5, nullptr, sig,
          "The chip is an AT89C2051, not an AT89C4051: use -y to go on all the same.\n", REFUSED },
        { "missing file refused", { "-e", "-w", "none.bin" }, A, nullptr, 6, nullptr, sig,
          "none.bin: cannot open the file.\n", REFUSED },
        { "longer image refused", { "-w", "long.bin" }, A, nullptr, 6, nullptr, sig,
          "long.bin: longer than the 2048 bytes of the AT89C2051, and the bytes past them are not "
          "all FF.\n",
          REFUSED },
        { "HEX outside the chip refused", { "-w", "range.hex" }, A, nullptr, 6, nullptr, sig,
          "range.hex: Intel HEX file refused.\nLine 1: address 0x0800 outside the memory "
          "(0x0000-0x07FF).\n",
          REFUSED },
        { "unwritable output refused", { "-r", "no/such/dir/out.bin" }, A, nullptr, 6, nullptr, sig,
          "no/such/dir/out.bin: cannot write the file.\n", REFUSED },
        { "unknown option", { "-e", "--frobnicate" }, A, nullptr, 64, nullptr, "",
          "chipburn: unknown option: --frobnicate\n" + usage, NONE },
        { "unknown part", { "-p", "at89c9999", "-e" }, A, nullptr, 64, nullptr, "",
          "chipburn: unknown part: at89c9999 (known: AT89C1051, AT89C2051, AT89C4051)\n", NONE },
        { "bad bench setting", { "-e" }, A, "stuck=zz", 2, nullptr, "",
          "chipburn-sim: CHIPBURN_SIM_FAULT: bad address in 'stuck=zz' (hex 0-7FF, then ':')\n", NONE },
        { "device path on the bench", { "-P", "/dev/parport1", "-e" }, A, nullptr, 255, nullptr, "",
          "chipburn-sim: /dev/parport1: the bench has only the ports 1 and 2.\n"
          "The Port given does not exist.\n",
          ANY },
    };
}

TEST(OneShot, EnglishTableOfEveryStatus)
{
    check_rows(english_rows(), ENGLISH);
    // Nothing of it Italian.
    for (const row &r : english_rows())
        for (const char *word : screens::ITALIAN_WORDS) {
            // The search goes through the table's own texts, not the output again: check_rows has
            // compared the two, so a word left in Italian is caught there unless the table expects
            // it, and here if it does.
            EXPECT_EQ(r.out.find(word), std::string::npos) << r.name << ": " << word;
            EXPECT_EQ(r.err.find(word), std::string::npos) << r.name << ": " << word;
        }
}

TEST(OneShot, UnknownPartNamesTheKnownOnesBeforeAnything)
{
    // put_files is not called, so a.bin is not laid out for -w. The run must still end with 64 and
    // not with 6: the part's name is judged before the file is opened.
    bench b;
    outcome o = b.run({ "-p", "at89c9999", "-w", "a.bin" });
    EXPECT_EQ(o.status, 64);
    EXPECT_EQ(o.out, "");
    // The text is checked up to the start of the list, and the list for one part it must hold, so
    // another known part would not break this test.
    EXPECT_EQ(o.err.rfind("chipburn: chip sconosciuto: at89c9999 (noti: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("AT89C2051"), std::string::npos) << o.err;
    // Exactly one line end: no usage text follows this error.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(o.bench_started);
    // The menu form too.
    o = b.run({ "-p", "at89c9999", "1" });
    // Without an action the same options would open the menu, which must refuse the part just as
    // early.
    EXPECT_EQ(o.status, 64);
    EXPECT_FALSE(o.bench_started);
}

TEST(OneShot, StepsRunInTheirOrderWhateverTheirOrderOnTheLine)
{
    bench b;
    put_files(b);
    b.put_chip({ image_a(), 0 });
    // The line is close to the reverse of the order expected. The chip starts as A, so -b can pass
    // only after -e, and back.bin can hold A only if the read comes before both. The final -c
    // gives a verify of its own besides the one -w makes.
    outcome o = b.run({ "-l", "1", "-c", "a.bin", "-w", "a.bin", "-b", "-e", "-r", "back.bin", "-q" });
    EXPECT_EQ(o.status, 0) << o.err;
    // signature, read, erase, blank, -w's erase, program, verify, -c's
    // verify, lock bit 1.
    EXPECT_EQ(modes(o.trace), (std::vector<int>{ 0, 3, 8, 3, 8, 7, 3, 3, 15 }));
    EXPECT_EQ(slurp(b.at("back.bin")), str(image_a())); // read before the erase
    EXPECT_TRUE(o.after.code == image_a());
    // Erasing clears the lock bits, so a 1 left at the end also shows that the bit was written
    // after the last erase.
    EXPECT_EQ(o.after.lock, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
}

TEST(OneShot, ReadWritesTheFileByItsName)
{
    bench b;
    b.put_chip({ image_a(), 0 });
    outcome o = b.run({ "-r", "out.hex" });
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, SIG + "Chip letto in out.hex.\n" + SUM_A + " (out.hex)\n");
    std::string hex = slurp(b.at("out.hex"));
    // The first record carries 16 bytes (10 in hex) at address 0000, of type 00, data.
    EXPECT_EQ(hex.rfind(":10000000", 0), 0u) << hex.substr(0, 40);
    // 13 characters: the 11 of the end record and the two of its line end.
    EXPECT_EQ(hex.substr(hex.size() - 13), ":00000001FF\r\n");
    o = b.run({ "-q", "-r", "out.bin" });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(slurp(b.at("out.bin")), str(image_a()));
    // The extension is in capitals here, and must still choose the S-record format.
    o = b.run({ "-q", "-r", "out.S19" });
    EXPECT_EQ(o.status, 0) << o.err;
    std::string s19 = slurp(b.at("out.S19"));
    EXPECT_EQ(s19.rfind("S00B0000636869706275726E99\r\nS1130000", 0), 0u) << s19.substr(0, 40);
    EXPECT_EQ(s19.substr(s19.size() - 12), "S9030000FC\r\n");
    // The header line has 28 characters with its line end. 2048 bytes at 16 a line make 128 data
    // lines of 44: S1, the count, four digits of address, 32 of data, the checksum and the line
    // end. The last record takes 12, so the file has 5672 characters.
    EXPECT_EQ(s19.size(), 28u + 128 * 44 + 12);
}

TEST(OneShot, ChecksumsOfAShortImageCoverTheWholePart)
{
    bench b;
    put_files(b);
    b.put_chip({ erased(), 0 });
    outcome o = b.run({ "-w", "short.bin", "-V" });
    EXPECT_EQ(o.status, 0) << o.err;
    // The sums are printed although -V leaves the verify out, so they do not depend on it.
    EXPECT_NE(o.out.find(SUM_S + " (short.bin)\n"), std::string::npos) << o.out;
    EXPECT_EQ(modes(o.trace), (std::vector<int>{ 0, 8, 7 })); // no verify
}

// A production run's output with each chip's time (" in 9,8 s", in
// English " in 9.8 s") taken out; the times of the virtual clock are
// checked where they matter.
std::string untimed(const std::string &out)
{
    std::string s = out;
    // Each search goes on one place further, whether the last match was cut or not. A text such as
    // " in out.bin" has no digit after it and stays.
    for (size_t at = s.find(" in "); at != std::string::npos; at = s.find(" in ", at + 1)) {
        size_t p = at + 4, digits = p;
        while (p < s.size() && isdigit((unsigned char)s[p]))
            p++;
        // The order of the tests matters: the length is checked before the characters past the
        // separator are looked at, and before compare, which throws when its start lies beyond the
        // end. Reading s[p] at the very end is allowed and gives a null character. One decimal is
        // required, so "9,85 s" would stay in the text and fail the comparison.
        if (p == digits || (s[p] != ',' && s[p] != '.') || p + 2 >= s.size() ||
            !isdigit((unsigned char)s[p + 1]) || s.compare(p + 2, 3, " s\n") != 0)
            continue;
        // For " in 9,8 s" the separator is 5 places after the start, so 5 + 4 = 9 characters go:
        // the whole time, without the line end.
        s.erase(at, p + 4 - at); // " in 9,8 s", the line end kept
    }
    return s;
}

// The first wait offers no r, since there is no chip yet to do again. Input comes from a pipe and
// is not echoed, so in the expected output the next text follows the prompt on the same line.
const std::string ENTER_FIRST = "Premi Enter per continuare (q ed Enter per finire): ";
const std::string ENTER_NEXT = "Premi Enter per continuare (r: di nuovo questo chip, q: fine): ";

TEST(OneShot, RepeatRunsChipAfterChipAndSumsUp)
{
    // One socket on the bench: the second and third "chips" are the first,
    // still programmed, so the blank check before -w fails on them.
    bench b;
    put_files(b);
    b.put_chip({ erased(), 0 });
    // Three Enters start three chips and q answers the fourth wait. Chip 4 is therefore announced
    // in the output but not counted in the summary.
    outcome o = b.run({ "--repeat", "-b", "-w", "a.bin", "-q" }, "\n\n\nq\n");
    // One failed chip is enough for a failing status, though the first chip passed and the run was
    // ended in the normal way with q.
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_EQ(o.err, "Il chip NON e' pulito.\nIl chip NON e' pulito.\n");
    const std::string next = "Chip %d: spegni l'alimentazione, togli il CHIP e inserisci il prossimo, "
                             "accendi l'alimentazione.\n";
    auto line = [&](int n) {
        char t[256];
        snprintf(t, sizeof t, next.c_str(), n);
        return std::string(t);
    };
    EXPECT_EQ(untimed(o.out),
              "\nChip 1: spegni l'alimentazione, inserisci il CHIP, accendi l'alimentazione.\n" +
                  ENTER_FIRST + "Chip 1: OK\n\n" + line(2) + ENTER_NEXT +
                  "Chip 2: fallito (blank check)\n\n" + line(3) + ENTER_NEXT +
                  "Chip 3: fallito (blank check)\n\n" + line(4) + ENTER_NEXT +
                  "\nChip: 3, riusciti: 1, falliti: 2\nSpegni l'alimentazione e togli il CHIP.\n");
    // Each chip's line gives how long its steps took on the bench's clock:
    // the blank check alone of a programmed chip is under a second.
    EXPECT_NE(o.out.find("Chip 2: fallito (blank check) in 0,"), std::string::npos) << o.out;
    // Idle at every wait: after each chip a reset (control 0F, data F7)
    // ends the trace's accesses before the next signature read.
    std::vector<port_access> v = accesses(o.trace);
    // Fatal, because the next check indexes from the end and would read outside an empty vector.
    ASSERT_GE(v.size(), 4u);
    // A write to the control register; the value is turned into decimal, so 0F appears as 15.
    EXPECT_EQ(v[v.size() - 1].what + std::to_string(v[v.size() - 1].value), "W C15");
    // The first chip goes through signature, blank check, erase, program and verify. The other two
    // stop at the failed blank check: 0 and 3 alone, with no erase after them.
    EXPECT_EQ(modes(o.trace), (std::vector<int>{ 0, 3, 8, 7, 3, 0, 3, 0, 3 }));
    EXPECT_TRUE(o.after.code == image_a());
}

TEST(OneShot, RepeatInEnglish)
{
    bench b;
    put_files(b);
    b.put_chip({ erased(), 0 });
    outcome o = b.run({ "--repeat", "-b", "-w", "a.bin", "-q" }, "\n\n\nq\n", ENGLISH);
    EXPECT_EQ(o.status, 4) << o.err;
    EXPECT_EQ(o.err, "The chip is NOT blank.\nThe chip is NOT blank.\n");
    // Here the empty line before the announcement belongs to this text; in the Italian test it
    // stands at the end of the line before. The output has the same shape in both.
    auto next = [](int n) {
        return "\nChip " + std::to_string(n) + ": switch the power off, remove the CHIP and insert "
               "the next one, switch the power on.\n";
    };
    const std::string first = "Press Enter to continue (q and Enter to finish): ";
    const std::string enter = "Press Enter to continue (r: this chip again, q: the end): ";
    EXPECT_EQ(untimed(o.out),
              "\nChip 1: switch the power off, insert the CHIP, switch the power on.\n" + first +
                  "Chip 1: OK\n" + next(2) + enter + "Chip 2: failed (blank check)\n" + next(3) +
                  enter + "Chip 3: failed (blank check)\n" + next(4) + enter +
                  "\nChips: 3, passed: 1, failed: 2\nSwitch the power off and remove the CHIP.\n");
    // The decimal mark follows the language, a point here and a comma in Italian. untimed accepts
    // both, so the mark needs this check of its own.
    EXPECT_NE(o.out.find("Chip 2: failed (blank check) in 0."), std::string::npos) << o.out;
}

// SIGTERM at --repeat's wait for the next chip: the summary, then 143.
TEST(OneShot, StopSignalAtTheRepeatWaitInEnglish)
{
    bench b;
    put_files(b);
    b.put_chip({ erased(), 0 });
    bench::running r = b.start({ "--repeat", "-w", "a.bin", "-q" }, ENGLISH);
    const std::string enter = "Press Enter to continue (q and Enter to finish): ";
    // The signal may go out only once the prompt has been seen: sent earlier, it could reach the
    // program before the wait that this test is about.
    EXPECT_TRUE(r.wait_for(enter)) << r.text;
    EXPECT_EQ(kill(r.pid, SIGTERM), 0);
    int ws = r.finish();
    // The program has to end by itself with a status. Killed by the signal it would have printed
    // no summary, and WEXITSTATUS would mean nothing.
    ASSERT_TRUE(WIFEXITED(ws)) << ws;
    EXPECT_EQ(WEXITSTATUS(ws), 128 + SIGTERM);
    // The chip announced but not started is not counted: all three numbers are 0.
    EXPECT_EQ(r.text, "\nChip 1: switch the power off, insert the CHIP, switch the power on.\n" + enter +
                          "\nChips: 0, passed: 0, failed: 0\nSwitch the power off and remove the CHIP.\n");
}

TEST(OneShot, RepeatEndsAtTheEndOfInputWithEveryChipPassed)
{
    bench b;
    put_files(b);
    b.put_chip({ erased(), 0 });
    // Two Enters and then the end of input, which at the third wait counts as q does and is no
    // error.
    outcome o = b.run({ "--repeat", "-w", "a.bin", "-q" }, "\n\n");
    EXPECT_EQ(o.status, 0) << o.err;
    // The second chip is the first one again, still programmed. It passes because -w erases before
    // it writes and there is no -b to object.
    EXPECT_NE(untimed(o.out).find("Chip 2: OK\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nChip: 2, riusciti: 2, falliti: 0\n"), std::string::npos) << o.out;
    // The file is read once, for the first chip: gone before the second
    // changes nothing.
    o = b.run({ "--repeat", "-c", "a.bin", "-q" }, "\n\nq\n");
    // The chip still holds A from the run before on this bench, so -c passes twice; this time q
    // ends the run.
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Chip: 2, riusciti: 2"), std::string::npos) << o.out;
}

TEST(OneShot, RepeatEndsAtAFileThatCannotBeRead)
{
    bench b;
    b.put_chip({ erased(), 0 });
    outcome o = b.run({ "--repeat", "-w", "none.bin", "-q" }, "\n\n\n");
    // Status 6, for the file, and not the 4 of a failed check. Two more Enters are waiting in the
    // input, yet the summary counts one chip: the run does not go on to the next.
    EXPECT_EQ(o.status, 6);
    EXPECT_NE(untimed(o.out).find("Chip 1: fallito (file)\n\nChip: 1, riusciti: 0, falliti: 1\n"),
              std::string::npos)
        << o.out;
}

// SIGTERM during -w on the real clock: programming runs to its end (the
// chip is never left at 12 V), the verify after it does not run, and the
// status says the signal. Ctrl-C (SIGINT) does nothing.
TEST(OneShot, StopSignalEndsTheRunAfterTheStepInProgress)
{
    bench b;
    put_files(b);
    b.put_chip({ erased(), 0 });
    // On the real clock programming takes real time, so the signals below can arrive while it is
    // going on.
    bench::running r = b.start({ "-w", "a.bin" }, { "CHIPBURN_SIM_CLOCK=real" }, "/dev/null");
    // This line is printed before programming starts. Without waiting for it the signal could stop
    // the run before the step, and the chip would stay erased.
    ASSERT_TRUE(r.wait_for("Programmazione di")) << r.text;
    // Sent first, so that if SIGINT ended the run the status would not be the 143 expected of
    // SIGTERM.
    EXPECT_EQ(kill(r.pid, SIGINT), 0);
    EXPECT_EQ(kill(r.pid, SIGTERM), 0);
    int ws = r.finish();
    ASSERT_TRUE(WIFEXITED(ws)) << ws;
    EXPECT_EQ(WEXITSTATUS(ws), 128 + SIGTERM);
    // The count is printed when programming is over, so finding it shows that the step was not cut
    // short.
    EXPECT_NE(r.text.find("Programmati "), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("Verifica"), std::string::npos) << r.text;
    std::string c = slurp(b.at("chip.sim"));
    // The bench's chip file has one more byte after the code, the lock bits, so only the first
    // 2048 are compared.
    EXPECT_TRUE(c.substr(0, SIZE) == str(image_a())); // programmed to its end
    EXPECT_EQ(modes(slurp(b.at("trace"))), (std::vector<int>{ 0, 8, 7 })); // no verify
}

// Standard output that cannot be written (a full disk): as in the menu,
// the run leaves at the next point where it may, here after the signature
// check whose line could not be written, before the chip is changed; the
// status is 3.
TEST(OneShot, OutputThatCannotBeWrittenEnds3)
{
    for (const std::vector<std::string> &env : { std::vector<std::string>(), ENGLISH }) {
        SCOPED_TRACE(env.empty() ? "Italian" : "English");
        bench b;
        b.put_chip({ image_a(), 0 });
        // The child is set up by hand because its standard output has to be a device of the test's
        // choosing. It leaves through _exit, which keeps it from running the test program's exit
        // handlers or flushing its copied buffers.
        pid_t pid = fork();
        if (pid == 0) {
            // /dev/full can be opened like any file, but every write to it fails as on a full
            // disk.
            int full = open("/dev/full", O_WRONLY);
            int null = open("/dev/null", O_RDWR);
            if (full < 0 || null < 0 || dup2(null, 0) < 0 || dup2(full, 1) < 0 || dup2(null, 2) < 0 ||
                chdir(b.dir.c_str()) != 0)
                _exit(126);
            setenv("CHIPBURN_SIM_CLOCK", "virtual", 1);
            setenv("CHIPBURN_SIM_CHIP", b.at("chip.sim").c_str(), 1);
            // putenv keeps the pointer it is given, so each string needs storage that lasts until
            // execl; the copy goes with the rest of the memory when the new program takes over.
            for (const std::string &e : env)
                putenv(strdup(e.c_str()));
            execl(SIM_BIN, SIM_BIN, "-e", (char *)nullptr);
            // Reached only if execl fails. 126 for the setup and 127 here cannot be taken for the
            // expected 3.
            _exit(127);
        }
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        ASSERT_TRUE(WIFEXITED(ws));
        EXPECT_EQ(WEXITSTATUS(ws), 3);
        // The code and a lock byte of 0, the whole chip file. -e was asked for, so an erase that
        // did go ahead would have left FF in place of A.
        EXPECT_TRUE(slurp(b.at("chip.sim")) == str(image_a()) + std::string(1, '\0')) << "chip changed";
    }
}

TEST(OneShot, UsageErrorsEnd64WithoutABench)
{
    // Every usage error of the parser reaches the program's status.
    const std::vector<std::vector<std::string>> lines = {
        { "-w" }, { "--erase=now" }, { "-e", "-e" }, { "-l", "7" }, { "1", "2", "-e" },
        { "-P", "1", "2", "-e" }, { "-q" }, { "-n", "-e" }, { "--repeat", "-r", "x.bin" },
        { "-e", "--nope" },
    };
    // Each line is wrong in a different way, among them -w without its file, a value for --erase,
    // the same action twice, two ports, -q with no action, -n without -w and --repeat with -r. The
    // bench gets no files and no chip, since none of these runs may come to need them.
    for (auto &args : lines) {
        bench b;
        outcome o = b.run(args);
        EXPECT_EQ(o.status, 64) << args[0];
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.rfind("chipburn: ", 0), 0u) << o.err;
        EXPECT_FALSE(o.bench_started) << args[0];
    }
}

} // namespace
