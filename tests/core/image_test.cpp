// SPDX-License-Identifier: GPL-2.0-or-later
// The image buffer and image files, on the real Linux file layer.
#include "../../device/parts.h"
#include "../../image/image.h"
#include "../../menu/menu.h"
#include "../support/fake.h"
#include "../support/shown.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The default part, the AT89C2051: what the menu works on without a choice.
const WORD SIZE = shown::size();

// The menu's load (L): the file over what the buffer holds.
BOOLEAN load_data(const char *name, BYTE *buf, WORD size, struct hex_fault *fault)
{
    // The report starts uninitialised and its fault is copied out on success as well as on
    // failure, so these tests rely on load_image filling r.fault on both paths.
    struct load_report r;
    int result = load_image(name, buf, size, LOAD_OVER, &r);
    *fault = r.fault;
    // Any result other than CB_OK becomes FALSE here; which failure it was can be seen in the
    // fault, not in the return value.
    return result == CB_OK ? TRUE : FALSE;
}


// Each test runs in a new temporary directory that is also its working directory, so the plain
// file names in the tests can't collide between tests. The fixture also gives the test a buffer
// with a known pattern.
class ImageFiles : public ::testing::Test {
protected:
    // mkdtemp overwrites the six X characters in place, so this must be a writable array. From
    // then on it holds the real path, which TearDown needs.
    char dir[64] = "/tmp/chipburn-image-XXXXXX";
    std::string old_cwd;
    // Sized for the largest part, while SetUp fills just the first SIZE bytes. What lies beyond is
    // indeterminate until a test writes it.
    BYTE buf[CODE_MAX];
    struct hex_fault fault;

    // gtest skips the test body when an ASSERT fails here, but still runs TearDown.
    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        char cwd[4096];
        // The old directory has to be read before the chdir below, or TearDown would have no way
        // back.
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir), 0);
        // The factor 13 is odd, so 256 bytes in a row hold each value once: 01, 0E, 1B and so on.
        // Bytes that land a few places off therefore show up in a comparison.
        for (int i = 0; i < SIZE; i++)
            buf[i] = (BYTE)(i * 13 + 1);
    }
    void TearDown() override
    {
        // Leave the directory before it is deleted; otherwise the process would be left with a
        // working directory that no longer exists, and the next SetUp could not read it.
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        // The chmod comes first because rm can't remove entries from a folder that lacks write
        // permission. The absolute path in dir keeps the command independent of the working
        // directory.
        std::string cmd = std::string("chmod -R u+w ") + dir + " && rm -rf " + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    // Opening an ofstream this way truncates, so a second put under the same name replaces the
    // file. The binary flag and write() carry NUL and line end bytes through unchanged.
    static void put(const std::string &name, const std::vector<BYTE> &bytes)
    {
        std::ofstream f(name, std::ios::binary);
        f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    }
    // A file that can't be opened gives an empty vector, the same as an empty file, so a
    // comparison with expected bytes also fails when the file is missing. The stream buffer
    // iterator doesn't skip white space bytes.
    static std::vector<BYTE> get(const std::string &name)
    {
        std::ifstream f(name, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
    }
    // Returns a copy, so a test can take it before a call and compare it afterwards.
    std::vector<BYTE> image() const { return std::vector<BYTE>(buf, buf + SIZE); }
};

TEST_F(ImageFiles, ClearMemFillsWithFF)
{
    // The buffer holds the SetUp pattern at this point, so the 0xFF bytes must come from
    // clear_mem.
    clear_mem(buf, SIZE);
    EXPECT_EQ(image(), std::vector<BYTE>(SIZE, 0xFF));
    ASSERT_TRUE(save_data("ff.bin", buf, SIZE));
    EXPECT_EQ(get("ff.bin"), std::vector<BYTE>(SIZE, 0xFF));
}

// A short file replaces just the bytes it has, and a long one is cut at the part's size. Both
// count as success, and so does an empty file.
TEST_F(ImageFiles, LoadsAnyLength)
{
    // The lengths sit on both sides of the 2048 byte image: one less, equal and one more, besides
    // empty, tiny and far too long.
    const struct { size_t len; } table[] = { { 0 }, { 1 }, { 100 }, { 2047 }, { 2048 }, { 2049 }, { 5000 } };
    for (const auto &t : table) {
        std::vector<BYTE> file(t.len);
        // The first byte is 0xA5, which is neither ':' nor 'S' nor text, so these files are taken
        // as raw images whatever their length.
        for (size_t i = 0; i < t.len; i++)
            file[i] = (BYTE)(0xA5 ^ i);
        put("in.bin", file);
        // Refilled for each length, since the previous round left its file in the buffer. With
        // length 100, addresses 0 to 99 must hold the file and 100 to 2047 must still hold 0x11.
        for (int i = 0; i < SIZE; i++)
            buf[i] = 0x11;
        ASSERT_EQ(load_data("in.bin", buf, SIZE, &fault), TRUE) << t.len;
        for (size_t a = 0; a < SIZE; a++)
            ASSERT_EQ(buf[a], a < t.len ? file[a] : 0x11) << t.len << " at " << a;
    }
}

TEST_F(ImageFiles, BinaryBytesSurviveARoundTrip)
{
    // CR, LF and 0x1A are the bytes that a text mode file layer may translate or take for the end
    // of the file. As the first three bytes they would spoil the whole image.
    buf[0] = 0x0D;
    buf[1] = 0x0A;
    buf[2] = 0x1A;
    buf[0x7FF] = 0x00;
    ASSERT_EQ(save_data("round.bin", buf, SIZE), TRUE);
    EXPECT_EQ(get("round.bin"), image());
    BYTE back[CODE_MAX];
    // Cleared first, so that the pattern can match below only if the load really brought it in.
    memset(back, 0, sizeof back);
    ASSERT_EQ(load_data("round.bin", back, SIZE, &fault), TRUE);
    EXPECT_EQ(memcmp(back, buf, SIZE), 0);
}

TEST_F(ImageFiles, SaveReplacesALongerFileWithExactly2048Bytes)
{
    // 9000 bytes is longer than the image, so a save that wrote over the old content without
    // cutting the file would leave a tail of 0x42.
    put("long.bin", std::vector<BYTE>(9000, 0x42));
    ASSERT_EQ(save_data("long.bin", buf, SIZE), TRUE);
    EXPECT_EQ(get("long.bin"), image());
}

TEST_F(ImageFiles, FailedLoadsLeaveTheBufferAlone)
{
    // Linux lets a directory be opened for reading and refuses the read itself, so this name can
    // fail at a later step than a missing file does.
    mkdir("adir", 0755);
    // Taken once, before the loop: no failure may change a byte, so the same copy serves for each
    // name.
    std::vector<BYTE> before = image();
    for (const char *name : { "missing.bin", "adir", "" , "no/such/dir/x"}) {
        EXPECT_EQ(load_data(name, buf, SIZE, &fault), FALSE) << name;
        EXPECT_EQ(image(), before) << name;
    }
}

TEST_F(ImageFiles, FailedSavesReportFalse)
{
    mkdir("adir", 0755);
    // /dev/full accepts the open and then fails each write with "no space left", so the error
    // shows up when data is written or flushed, not when the file is opened.
    for (const char *name : { "", "adir", "no/such/dir/x", "/dev/full" })
        EXPECT_EQ(save_data(name, buf, SIZE), FALSE) << name;
    // The refused save to no/such/dir/x must not have created the missing folders on its way.
    EXPECT_EQ(access("no", F_OK), -1);
}

TEST_F(ImageFiles, AFailedSaveKeepsTheOldFile)
{
    // 3000 bytes of one value differ from the image in both length and content, so a partly
    // overwritten file can't pass for the old one.
    std::vector<BYTE> old(3000, 0x77);
    for (const char *name : { "keep.bin", "keep.hex", "keep.s19" }) { // raw, Intel HEX, S-records
        // The old file is written before the limit is set, because its 3000 bytes would exceed the
        // limit too.
        put(name, old);
        // A file size limit makes the write stop short, as a full disk would.
        signal(SIGXFSZ, SIG_IGN);
        // The limit of 1000 bytes lies below the 2048 of the raw image, and the two text formats
        // are longer still, so the write is cut short in all three.
        struct rlimit saved, small = { 1000, 1000 };
        getrlimit(RLIMIT_FSIZE, &saved);
        // Keeping the hard limit lowers just the soft one. A process without privileges may raise
        // its soft limit again, but not a lowered hard limit.
        small.rlim_max = saved.rlim_max;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        BOOLEAN r = save_data(name, buf, SIZE);
        // The limit and the signal setting belong to the whole process, so both are put back
        // before the checks below: a failed EXPECT writes output, and later tests write files of
        // their own.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
        EXPECT_EQ(r, FALSE) << name;
        EXPECT_EQ(get(name), old) << name;
        // No temporary file is left behind.
        EXPECT_EQ(system("test $(ls -A | wc -l) -eq 1"), 0) << name;
        // Removed so that the next round again expects exactly one entry in the directory.
        unlink(name);
    }
}

// As fopen would: a writable file in a read-only folder is written in
// place, a new name there is refused.
TEST_F(ImageFiles, SaveKeepsPermissionsAndFollowsLinks)
{
    put("target.bin", std::vector<BYTE>(5, 0));
    // Mode 0640 is set explicitly so that it doesn't depend on the umask, and it differs from the
    // 0644 that a new file commonly gets.
    chmod("target.bin", 0640);
    ASSERT_EQ(symlink("target.bin", "link.bin"), 0);
    // The save goes through the link. If it put a new file in place of the name it was given, the
    // link would be gone and target.bin would still hold five zero bytes.
    ASSERT_EQ(save_data("link.bin", buf, SIZE), TRUE);
    struct stat st;
    // lstat looks at the link itself, while the stat below follows it to the target. Both are
    // needed to tell a kept link from one that was replaced.
    ASSERT_EQ(lstat("link.bin", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat("target.bin", &st), 0);
    // The mask drops the file type bits, leaving the permission, set-id and sticky bits to
    // compare.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(get("target.bin"), image());
}

// The three failures stop at different points: no file to read, a file that opens but can't be
// written, and a folder that doesn't exist. A handle left open by one of them would add up over
// 200 rounds.
TEST_F(ImageFiles, ManyFailuresLeaveLaterOpensWorking)
{
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(load_data("missing.bin", buf, SIZE, &fault), FALSE);
        ASSERT_EQ(save_data("/dev/full", buf, SIZE), FALSE);
        ASSERT_EQ(save_data("no/dir", buf, SIZE), FALSE);
    }
    // Here adir is an ordinary file, unlike in the tests above that make a directory of that name.
    put("adir", {}); // an empty file opens and reads
    ASSERT_EQ(load_data("adir", buf, SIZE, &fault), TRUE);
    ASSERT_EQ(save_data("ok.bin", buf, SIZE), TRUE);
    ASSERT_EQ(load_data("ok.bin", buf, SIZE, &fault), TRUE);
}

// The menu passes the typed name unchanged: 19 characters are used whole.
TEST_F(ImageFiles, NineteenCharacterNameThroughTheMenu)
{
    const std::string name = "abcdefghijklmno.bin"; // 19
    ASSERT_EQ(name.size(), 19u);
    fake::clear();
    // The script is read in order: z and an Enter for the pause after it, s with the file name and
    // an Enter, then x. A step that asks for more or less input shifts the answers that follow, so
    // keep this in line with the menu's prompts.
    fake::input = "kz\n\ns\n" + name + "\n\nx\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    EXPECT_NE(fake::screen.find("File salvato!"), std::string::npos);
    // The z step erased the buffer, so the file must be 2048 bytes of 0xFF.
    EXPECT_EQ(get(name), std::vector<BYTE>(SIZE, 0xFF));

    // A hundred zero bytes are not text, so the file is loaded raw over the first hundred
    // addresses and the rest keeps what z put there.
    put("partial.bin", std::vector<BYTE>(100, 0x00));
    fake::clear();
    // This run saves under the same long name again, so the check below also shows that the first
    // file was replaced.
    fake::input = "kz\n\nl\npartial.bin\n\ns\n" + name + "\n\nx\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    EXPECT_NE(fake::screen.find("File Caricato in memoria!"), std::string::npos);
    std::vector<BYTE> want(SIZE, 0xFF);
    std::fill(want.begin(), want.begin() + 100, 0x00);
    EXPECT_EQ(get(name), want);
}

// --- Intel HEX -------------------------------------------------------------

// One record: ':', the digits given, then the checksum they call for, off
// by `off`.
std::string rec(const std::string &digits, int off = 0)
{
    // The checksum makes all bytes of the record add up to 0 modulo 256. For the digits 00000001
    // the sum is 1 and 0x100 - 1 gives FF, hence :00000001FF. An off of 1 gives FE instead.
    unsigned sum = 0;
    // Takes the digits in pairs. The i + 1 bound leaves a lone last digit out of the sum instead
    // of reading past the end.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        sum += (unsigned)std::stoul(digits.substr(i, 2), nullptr, 16);
    // Two digits and the terminating NUL. The mask below keeps the value to two digits even when
    // the sum exceeds 0x100 and the subtraction wraps around.
    char cs[3];
    snprintf(cs, sizeof cs, "%02X", (0x100 - sum - off) & 0xFF);
    return ":" + digits + cs;
}

// The constants from here on are used to build the case tables at start-up. Objects in one source
// file are initialised in the order they are defined, so each must stay above the tables and
// constants that use it.
const std::string END = ":00000001FF";

// A run of bytes and the address it must end up at. The expected memory is built by copying these
// runs over a starting image.
struct span {
    WORD addr;
    std::vector<BYTE> bytes;
};

// One row of the tables below, and one test: a file, how the load must end, and what the menu must
// print. On success line, value and message play no part. On failure value is the offending
// address, record type or data record count, and 0 for the other faults.
struct text_case {
    const char *what;
    const char *name;
    std::string text;
    std::vector<span> writes; // the bytes it loads, in order; none for a failure
    BOOLEAN ok;
    BYTE why;
    BIGINT line;
    BIGINT value;
    std::string message; // the line after the error text; "" for none
};

// Serves for whole lines as well as for pairs of hex digits, as in the records of the greatest
// length. Zero times gives an empty string.
std::string repeat(const std::string &line, size_t times)
{
    std::string s;
    for (size_t i = 0; i < times; i++)
        s += line;
    return s;
}

const std::string R0 = rec("0400100001ABCDEF");  // 01 AB CD EF at 0x010
const std::string R1 = rec("020020001234");      // 12 34 at 0x020
// One line is ':' with 8 header digits, 32 data digits, 2 checksum digits and LF: 1 + 8 + 32 + 2 +
// 1 = 44 characters.
const std::string ZERO16 = rec("10000000" + std::string(32, '0')) + "\n";
// 1048576 / 44 is 23831 with 12 left over, which is just the end record's 11 characters and its
// LF. That lets one case end exactly on the limit, and the test asserts this sum.
const size_t ZERO16_MAX = HEX_MAX_FILE / 44; // lines of 44 bytes within 1 MiB

const text_case HEX_CASES[] = {
    // Files that load.
    { "crlf", "a.hex", R0 + "\r\n" + R1 + "\r\n" + END + "\r\n",
      { { 0x010, { 0x01, 0xAB, 0xCD, 0xEF } }, { 0x020, { 0x12, 0x34 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "mixed case, LF only, blank lines", "a.IHX", "\n" + rec("0400100001abcdef") + "\n\n\r\n" + R1 + "\n" + END + "\n",
      { { 0x010, { 0x01, 0xAB, 0xCD, 0xEF } }, { 0x020, { 0x12, 0x34 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "no final line end", "a.Ihex", R0 + "\n" + END, { { 0x010, { 0x01, 0xAB, 0xCD, 0xEF } } },
      TRUE, HEX_NONE, 0, 0, "" },
    { "overlapping: the later wins", "a.hex", R0 + "\n" + rec("02001100A5A6") + "\n" + END + "\n",
      { { 0x010, { 0x01, 0xA5, 0xA6, 0xEF } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "out of address order, to the last address", "a.hex",
      rec("0207FE00FEFF") + "\n" + rec("0100000077") + "\n" + END + "\n",
      { { 0x7FE, { 0xFE, 0xFF } }, { 0x000, { 0x77 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "extended addresses 0, start addresses", "a.hex",
      rec("020000040000") + "\n" + rec("020000020000") + "\n" + rec("0400000300001234") + "\n" +
          rec("0400000500000100") + "\n" + R1 + "\n" + END + "\n",
      { { 0x020, { 0x12, 0x34 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "segment 0x0010: data at 0x100 up", "a.hex", rec("020000020010") + "\n" + rec("0100050042") + "\n" + END,
      { { 0x105, { 0x42 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "nothing after the end record is read", "a.hex", R1 + "\n" + END + "\nnot a record\n:zz\n",
      { { 0x020, { 0x12, 0x34 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "any name, told by its first line", "firmware.bin", R1 + "\n" + END + "\n",
      { { 0x020, { 0x12, 0x34 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "first line ends the file", "x", END, {}, TRUE, HEX_NONE, 0, 0, "" },
    { "the longest record: 255 data bytes", "a.hex", rec("FF010000" + repeat("A5", 255)) + "\n" + END,
      { { 0x100, std::vector<BYTE>(255, 0xA5) } }, TRUE, HEX_NONE, 0, 0, "" },
    { "1 MiB to the end record, more after it", "big.hex",
      repeat(ZERO16, ZERO16_MAX) + END + "\n" + std::string(HEX_MAX_FILE, 'x'),
      { { 0x000, std::vector<BYTE>(16, 0) } }, TRUE, HEX_NONE, 0, 0, "" },

    // Files that are refused, the buffer unchanged.
    { "checksum off by one", "a.hex", R0 + "\n" + rec("020020001234", 1) + "\n" + END + "\n", {}, FALSE,
      HEX_CHECKSUM, 2, 0, "Riga 2: checksum errato." },
    { "odd digit count", "a.hex", R0 + "\n" + R1.substr(0, R1.size() - 1) + "\n" + END + "\n", {}, FALSE,
      HEX_SYNTAX, 2, 0, "Riga 2: non e' un record Intel HEX valido." },
    { "not a record in the middle", "a.hex", R0 + "\n\nhello\n" + END + "\n", {}, FALSE, HEX_SYNTAX, 3, 0,
      "Riga 3: non e' un record Intel HEX valido." },
    { "count and digits disagree", "a.hex", rec("0400100001ABCD") + "\n" + END + "\n", {}, FALSE, HEX_SYNTAX, 1,
      0, "Riga 1: non e' un record Intel HEX valido." },
    { "too few digits", "a.hex", ":00000001\n", {}, FALSE, HEX_SYNTAX, 1, 0,
      "Riga 1: non e' un record Intel HEX valido." },
    { "a space after the record", "a.hex", R0 + " \n" + END + "\n", {}, FALSE, HEX_SYNTAX, 1, 0,
      "Riga 1: non e' un record Intel HEX valido." },
    { "a CR alone", "a.hex", R0 + "\r" + R1 + "\n" + END + "\n", {}, FALSE, HEX_SYNTAX, 1, 0,
      "Riga 1: non e' un record Intel HEX valido." },
    { "end record with data", "a.hex", R0 + "\n" + rec("01000001AA") + "\n", {}, FALSE, HEX_SYNTAX, 2, 0,
      "Riga 2: non e' un record Intel HEX valido." },
    { "end record missing", "a.hex", R0 + "\n" + R1 + "\n", {}, FALSE, HEX_NO_END, 3, 0,
      "Fine del file senza il record di fine (:00000001FF)." },
    { "empty file", "a.hex", "", {}, FALSE, HEX_NO_END, 1, 0,
      "Fine del file senza il record di fine (:00000001FF)." },
    { "0x07FF with 2 bytes", "a.hex", R0 + "\n" + rec("0207FF001122") + "\n" + END + "\n", {}, FALSE, HEX_RANGE,
      2, 0x800, "Riga 2: indirizzo 0x0800 fuori dalla memoria (0x0000-0x07FF)." },
    { "data at 0x0800", "a.hex", repeat(R1 + "\n", 39) + rec("0108000055") + "\n" + END + "\n", {}, FALSE,
      HEX_RANGE, 40, 0x800, "Riga 40: indirizzo 0x0800 fuori dalla memoria (0x0000-0x07FF)." },
    { "extended linear address 1", "a.hex", rec("020000040001") + "\n" + R1 + "\n" + END + "\n", {}, FALSE,
      HEX_RANGE, 1, 0x10000, "Riga 1: indirizzo 0x10000 fuori dalla memoria (0x0000-0x07FF)." },
    { "extended segment address 0x80", "a.hex", rec("020000020080") + "\n" + END + "\n", {}, FALSE, HEX_RANGE, 1,
      0x800, "Riga 1: indirizzo 0x0800 fuori dalla memoria (0x0000-0x07FF)." },
    { "unknown record type", "a.hex", R0 + "\n" + rec("00000006") + "\n" + END + "\n", {}, FALSE, HEX_TYPE, 2,
      6, "Riga 2: tipo di record 0x06 sconosciuto." },
    { "over 1 MiB without an end record", "big.hex", repeat(ZERO16, ZERO16_MAX + 1) + END + "\n", {},
      FALSE, HEX_TOO_BIG, ZERO16_MAX + 1, 0, "File Intel HEX troppo grande (oltre 1 MiB)." },
};

// --- S-records -------------------------------------------------------------

// One S-record: 'S', the type, the count, the digits given (address and
// data), then the checksum they call for, off by `off`.
std::string srec(char type, const std::string &digits, int off = 0)
{
    // The count covers the address, the data and the checksum byte, hence the + 1. For the digits
    // 00201234 that is 4 + 1 = 5.
    unsigned count = (unsigned)digits.size() / 2 + 1;
    // The count is part of the sum, the type is not. For type 1 and 00201234: 05 + 00 + 20 + 12 +
    // 34 = 6B, and FF - 6B gives 94, so the record is S1050020123494. Unlike in Intel HEX, count,
    // address, data and checksum add up to FF in the low byte.
    unsigned sum = count;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        sum += (unsigned)std::stoul(digits.substr(i, 2), nullptr, 16);
    char head[8], cs[3];
    // The mask keeps the count to two digits; a record of more than 255 counted bytes can't be
    // built here and is written out by hand in the table.
    snprintf(head, sizeof head, "S%c%02X", type, count & 0xFF);
    snprintf(cs, sizeof cs, "%02X", (0xFF - sum - off) & 0xFF);
    return head + digits + cs;
}

const std::string S0 = srec('0', "0000484452"); // "HDR", as in srec_motorola(5)
const std::string S9 = "S9030000FC";
const std::string S1A = srec('1', "001001ABCDEF"); // 01 AB CD EF at 0x010
const std::string S1B = srec('1', "00201234");     // 12 34 at 0x020
// The 43 characters are S1, 2 count digits, 4 address digits, 32 data digits, 2 checksum digits
// and LF.
const std::string S_ZERO16 = srec('1', "0000" + std::string(32, '0')) + "\n"; // 43 bytes
// 1 MiB exactly: a header, that many lines of S_ZERO16, S9 and its LF.
const size_t S_ZERO16_MIB = 24374;
// Solves for the header that fills the rest of 1 MiB. 24374 lines of 43 take 1048082 bytes,
// leaving 494. S9 and its LF take 11 and the header's fixed characters another 11 (S0, count,
// address, checksum, LF), so 472 digits or 236 bytes remain. The remainder must be even, since a
// byte takes two digits, and small enough for a one-byte count.
const size_t S_HEAD_BYTES = (HEX_MAX_FILE - S_ZERO16.size() * S_ZERO16_MIB - (S9.size() + 1) - 11) / 2;
const std::string S_HEAD_MIB = srec('0', "0000" + std::string(2 * S_HEAD_BYTES, '4')) + "\n";

// A record whose count says one byte more than it has.
std::string miscounted(std::string r)
{
    // The count stands in characters 2 and 3, after 'S' and the type. S1A has 07 there (2 address
    // bytes, 4 data, 1 checksum) and becomes 08. The checksum isn't adjusted, so it no longer fits
    // either, yet the case expects the syntax fault and not the checksum one.
    char c[3];
    snprintf(c, sizeof c, "%02X", (unsigned)std::stoul(r.substr(2, 2), nullptr, 16) + 1);
    return r.replace(2, 2, c);
}

const std::string S_SYNTAX = "non e' un record S valido.";
const std::string S_NO_END = "Fine del file senza il record di fine (S9, S8 o S7).";
// What S1A and S1B load, shared by the rows that hold the same bytes in S1, S2 or S3 form.
const std::vector<span> A_B = { { 0x010, { 0x01, 0xAB, 0xCD, 0xEF } }, { 0x020, { 0x12, 0x34 } } };

const text_case SREC_CASES[] = {
    // Files that load.
    { "S19 with a header, CR LF", "a.s19", S0 + "\r\n" + S1A + "\r\n" + S1B + "\r\n" + S9 + "\r\n", A_B, TRUE,
      HEX_NONE, 0, 0, "" },
    { "S28, lower case, LF only, blank lines", "a.S28",
      "\n" + srec('2', "00001001abcdef") + "\n\n\r\n" + srec('2', "0000201234") + "\n" + srec('8', "000000") + "\n",
      A_B, TRUE, HEX_NONE, 0, 0, "" },
    { "S37, a start address outside the part", "a.s37",
      srec('3', "0000001001ABCDEF") + "\n" + srec('3', "000000201234") + "\n" + srec('7', "FFFFFFFF") + "\n", A_B,
      TRUE, HEX_NONE, 0, 0, "" },
    { "S1, S2 and S3 mixed, out of order, to the last address", "a.srec",
      srec('3', "000007FEFEFF") + "\n" + srec('1', "000077") + "\n" + srec('2', "00010055") + "\n" + S9 + "\n",
      { { 0x7FE, { 0xFE, 0xFF } }, { 0x000, { 0x77 } }, { 0x100, { 0x55 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "overlapping: the later wins", "a.MOT", S1A + "\n" + srec('1', "0011A5A6") + "\n" + S9 + "\n",
      { { 0x010, { 0x01, 0xA5, 0xA6, 0xEF } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "a count record that agrees, then the end", "a.s19",
      S0 + "\n" + S1A + "\n" + S1B + "\n" + srec('5', "0002") + "\n" + S9 + "\n", A_B, TRUE, HEX_NONE, 0, 0, "" },
    { "ends with a count record that agrees, as srec_cat writes", "a.s19",
      S0 + "\n" + S1A + "\n" + S1B + "\n" + srec('5', "0002") + "\n\n", A_B, TRUE, HEX_NONE, 0, 0, "" },
    { "S6 count, S8, no final line end", "a.s28",
      srec('2', "0000201234") + "\n" + srec('6', "000001") + "\n" + srec('8', "000000"),
      { { 0x020, { 0x12, 0x34 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "a header at any address, an empty data record past the part", "a.s19",
      srec('0', "FFFF41") + "\n" + srec('1', "FFFF") + "\n" + S1B + "\n" + S9, { { 0x020, { 0x12, 0x34 } } }, TRUE,
      HEX_NONE, 0, 0, "" },
    { "nothing after the termination record is read", "a.s19", S1B + "\n" + S9 + "\nnot a record\nS4\n",
      { { 0x020, { 0x12, 0x34 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "the longest S1 record: 252 data bytes", "a.s19", srec('1', "0100" + repeat("5A", 252)) + "\n" + S9,
      { { 0x100, std::vector<BYTE>(252, 0x5A) } }, TRUE, HEX_NONE, 0, 0, "" },
    { "any name, told by its first line", "firmware.bin", S0 + "\n" + S1B + "\n" + S9 + "\n",
      { { 0x020, { 0x12, 0x34 } } }, TRUE, HEX_NONE, 0, 0, "" },
    { "a data record first, no ending", "x", S1B + "\r\n" + S9 + "\r\n", { { 0x020, { 0x12, 0x34 } } }, TRUE,
      HEX_NONE, 0, 0, "" },
    { "1 MiB to the termination record, more after it", "big.s19",
      S_HEAD_MIB + repeat(S_ZERO16, S_ZERO16_MIB) + S9 + "\n" + std::string(HEX_MAX_FILE, 'x'),
      { { 0x000, std::vector<BYTE>(16, 0) } }, TRUE, HEX_NONE, 0, 0, "" },

    // Files that are refused, the buffer unchanged.
    { "checksum off by one", "a.s19", S1A + "\n" + srec('1', "00201234", 1) + "\n" + S9 + "\n", {}, FALSE,
      HEX_CHECKSUM, 2, 0, "Riga 2: checksum errato." },
    { "odd digit count", "a.s19", S1A + "\n" + S1B.substr(0, S1B.size() - 1) + "\n" + S9 + "\n", {}, FALSE,
      SREC_SYNTAX, 2, 0, "Riga 2: " + S_SYNTAX },
    { "count and digits disagree", "a.s19", miscounted(S1A) + "\n" + S9 + "\n", {}, FALSE, SREC_SYNTAX, 1, 0,
      "Riga 1: " + S_SYNTAX },
    { "not a record in the middle", "a.s19", S1A + "\n\nhello\n" + S9 + "\n", {}, FALSE, SREC_SYNTAX, 3, 0,
      "Riga 3: " + S_SYNTAX },
    { "a lower-case s", "a.s19", "s" + S1B.substr(1) + "\n" + S9 + "\n", {}, FALSE, SREC_SYNTAX, 1, 0,
      "Riga 1: " + S_SYNTAX },
    { "S and no type digit", "a.s19", S0 + "\nSX030000FC\n" + S9 + "\n", {}, FALSE, SREC_SYNTAX, 2, 0,
      "Riga 2: " + S_SYNTAX },
    { "a space after the record", "a.s19", S1A + " \n" + S9 + "\n", {}, FALSE, SREC_SYNTAX, 1, 0,
      "Riga 1: " + S_SYNTAX },
    { "a CR alone", "a.s19", S1A + "\r" + S1B + "\n" + S9 + "\n", {}, FALSE, SREC_SYNTAX, 1, 0,
      "Riga 1: " + S_SYNTAX },
    { "S3 with a 2-byte address", "a.s37", srec('3', "0010") + "\n" + srec('7', "00000000") + "\n", {}, FALSE,
      SREC_SYNTAX, 1, 0, "Riga 1: " + S_SYNTAX },
    { "more bytes than a count can say", "a.s19", "S1FF" + repeat("00", 256) + "\n" + S9 + "\n", {}, FALSE,
      SREC_SYNTAX, 1, 0, "Riga 1: " + S_SYNTAX },
    { "a record of one byte", "a.s19", "S100\n" + S9 + "\n", {}, FALSE, SREC_SYNTAX, 1, 0, "Riga 1: " + S_SYNTAX },
    { "a record too short for an address", "a.s19", S1A + "\n" + srec('1', "00") + "\n" + S9 + "\n", {}, FALSE,
      SREC_SYNTAX, 2, 0, "Riga 2: " + S_SYNTAX },
    { "termination record with data", "a.s19", S1A + "\n" + srec('9', "0000AA") + "\n", {}, FALSE, SREC_SYNTAX,
      2, 0, "Riga 2: " + S_SYNTAX },
    { "count record with data", "a.s19", S1A + "\n" + srec('5', "0001AA") + "\n" + S9 + "\n", {}, FALSE,
      SREC_SYNTAX, 2, 0, "Riga 2: " + S_SYNTAX },
    { "unknown record type S4", "a.s19", S1A + "\n" + srec('4', "0000") + "\n" + S9 + "\n", {}, FALSE, SREC_TYPE,
      2, 4, "Riga 2: tipo di record S4 sconosciuto." },
    { "a count record that disagrees", "a.s19", S1A + "\n" + S1B + "\n" + srec('5', "0001") + "\n" + S9 + "\n",
      {}, FALSE, SREC_COUNT, 3, 2, "Riga 3: il conteggio non corrisponde ai 2 record di dati letti." },
    { "termination record missing", "a.s19", S0 + "\n" + S1A + "\n" + S1B + "\n", {}, FALSE, SREC_NO_END, 4, 0,
      S_NO_END },
    { "data after the count record, then the end of the file", "a.s19",
      S1A + "\n" + srec('5', "0001") + "\n" + S1B + "\n", {}, FALSE, SREC_NO_END, 4, 0, S_NO_END },
    { "empty file", "a.s19", "", {}, FALSE, SREC_NO_END, 1, 0, S_NO_END },
    { "S1 at 0x07FF with 2 bytes", "a.s19", S1A + "\n" + srec('1', "07FF1122") + "\n" + S9 + "\n", {}, FALSE,
      HEX_RANGE, 2, 0x800, "Riga 2: indirizzo 0x0800 fuori dalla memoria (0x0000-0x07FF)." },
    { "S2 at 0x000800", "a.s28", repeat(S1B + "\n", 39) + srec('2', "00080055") + "\n" + S9 + "\n", {}, FALSE,
      HEX_RANGE, 40, 0x800, "Riga 40: indirizzo 0x0800 fuori dalla memoria (0x0000-0x07FF)." },
    { "S2 at 0x010000", "a.s28", srec('2', "01000055") + "\n" + S9 + "\n", {}, FALSE, HEX_RANGE, 1, 0x10000,
      "Riga 1: indirizzo 0x10000 fuori dalla memoria (0x0000-0x07FF)." },
    { "S3 at 0xFFFFFFFF", "a.s37", srec('3', "FFFFFFFF5566") + "\n" + srec('7', "00000000") + "\n", {}, FALSE,
      HEX_RANGE, 1, 0xFFFFFFFFUL, "Riga 1: indirizzo 0xFFFFFFFF fuori dalla memoria (0x0000-0x07FF)." },
    { "over 1 MiB without a termination record", "big.s19", repeat(S_ZERO16, S_ZERO16_MIB + 100) + S9 + "\n", {},
      FALSE, SREC_TOO_BIG, (BIGINT)(HEX_MAX_FILE / S_ZERO16.size() + 1), 0, "File S-record troppo grande (oltre 1 MiB)." },
};

// Adds a table row to the fixture, so each row runs as a separate test with its own directory and
// a fresh buffer pattern.
class TextLoad : public ImageFiles, public ::testing::WithParamInterface<text_case> {};

// gtest finds this by its argument type when it prints a parameter. Without it a failure would
// show the raw bytes of the struct instead of the case's short description.
void PrintTo(const text_case &c, std::ostream *os)
{
    *os << c.what;
}

// The menu's load on a buffer of known contents, then the same file through L
// after Z: the message, and the memory as S saves it.
TEST_P(TextLoad, MemoryAndMessage)
{
    const text_case &c = GetParam();
    // The big files: the first of each format ends exactly at 1 MiB with
    // its end record.
    ASSERT_EQ(ZERO16.size() * ZERO16_MAX + END.size() + 1, HEX_MAX_FILE);
    // Guards the arithmetic behind the table: if a record's length or the limit changes, this
    // fails here instead of letting the limit cases quietly test another size.
    ASSERT_EQ(S_HEAD_MIB.size() + S_ZERO16.size() * S_ZERO16_MIB + S9.size() + 1, HEX_MAX_FILE);
    put(c.name, std::vector<BYTE>(c.text.begin(), c.text.end()));
    std::vector<BYTE> before = image();
    // Two expectations from one list of writes: want starts from the pattern SetUp left, for the
    // direct load, and want_ff from an erased buffer, for the run through the menu.
    std::vector<BYTE> want = before, want_ff(SIZE, 0xFF);
    // Refused files list no writes, so both expectations stay at their starting contents. This is
    // how the test demands that a failed load changes nothing, even when valid records came before
    // the bad one.
    for (const span &w : c.writes) {
        std::copy(w.bytes.begin(), w.bytes.end(), want.begin() + w.addr);
        std::copy(w.bytes.begin(), w.bytes.end(), want_ff.begin() + w.addr);
    }
    // Preset to 0xEE so that a HEX_NONE found afterwards must have come from the load.
    fault = { 0xEE, 0, 0 };
    EXPECT_EQ(load_data(c.name, buf, SIZE, &fault), c.ok);
    EXPECT_EQ(image(), want);
    EXPECT_EQ(fault.why, c.why);
    if (c.why != HEX_NONE) {
        EXPECT_EQ(fault.line, c.line);
        EXPECT_EQ(fault.value, c.value);
    }

    fake::clear();
    // z erases the buffer, l loads the file and s writes the memory out. The name out.bin has no
    // text format ending, so the file can be compared byte for byte.
    fake::input = "kz\n\nl\n" + std::string(c.name) + "\n\ns\nout.bin\n\nx\nk";
    ASSERT_EQ(fake::run({ "1" }), 0);
    // From here on this local hides the namespace of the same name.
    std::string shown = "Nome del file: " + std::string(c.name) + "\n";
    if (c.ok)
        shown += "File Caricato in memoria!\n";
    else
        shown += "Errore nell'apertura o lettura del file.\n" + c.message + "\n";
    shown += "\nPremi Enter per continuare...\n";
    // The passage is searched for as one piece, from the prompt to the pause, so an extra or
    // missing line between them fails too. The message on failure is cut to 2000 characters.
    EXPECT_NE(fake::screen.find(shown), std::string::npos) << fake::screen.substr(0, 2000);
    EXPECT_EQ(get("out.bin"), want_ff);
}

// gtest accepts letters, digits and underscores in a test name and requires names to be unique. "a
// CR alone" becomes a_CR_alone. Two rows of one table whose descriptions differ just in
// punctuation would clash.
std::string case_name(const ::testing::TestParamInfo<text_case> &info)
{
    std::string n;
    // The cast matters because isalnum is undefined for negative values other than EOF, and plain
    // char may be signed.
    for (const char *p = info.param.what; *p; p++)
        n += isalnum((unsigned char)*p) ? *p : '_';
    return n;
}

// The prefixes keep the two tables apart, so both may have a row called "empty file".
INSTANTIATE_TEST_SUITE_P(IntelHex, TextLoad, ::testing::ValuesIn(HEX_CASES), case_name);
INSTANTIATE_TEST_SUITE_P(SRecords, TextLoad, ::testing::ValuesIn(SREC_CASES), case_name);

// A raw file may begin with ':' or 'S'; unless it is text and its first
// line is a record, it is loaded as it is: also a binary image that happens
// to begin with an end record.
TEST_F(ImageFiles, RawFilesThatBeginLikeARecordLoadRaw)
{
    // Each text misses being a record file by one thing: too few digits, an odd digit, a stray
    // character, a lower-case s, no line end in the block, or a byte that isn't text after a valid
    // first line. The NUL is added with std::string(1, '\0') because a string literal would end
    // there.
    for (const std::string &text : { std::string(":123456789\n"), std::string(":12345678\r\n"),
                                    std::string(": 0000000000\n"), std::string(":0000000000x\n"),
                                    std::string(":"), std::string(":0000000000") + std::string(2040, '0'),
                                    std::string(":00000001FF\r\n") + std::string(2035, '\x12'),
                                    std::string(":00000001FF\n") + std::string(1, '\0'),
                                    std::string("S10300FC\n"), std::string("S1030000F\r\n"),
                                    std::string("S 030000FC\n"), std::string("SA030000FC\n"),
                                    std::string("s9030000FC\n"), std::string("S9030000FCx\n"),
                                    std::string("S"), std::string("S9"), std::string("S1") + std::string(2046, '0'),
                                    std::string("S9030000FC\r\n") + std::string(2036, '\x12'),
                                    std::string("S9030000FC\n") + std::string(1, '\x80') }) {
        put("lead.bin", std::vector<BYTE>(text.begin(), text.end()));
        // Taken anew for each text: the earlier rounds' bytes are still in the buffer, and a short
        // file must leave those past its end as they are.
        std::vector<BYTE> want = image();
        // The second bound matters for the ':' line with 2040 extra zeros: it has 2051 characters,
        // and the last three must not be loaded.
        for (size_t i = 0; i < text.size() && i < SIZE; i++)
            want[i] = (BYTE)text[i];
        fault = { 0xEE, 0, 0 };
        EXPECT_EQ(load_data("lead.bin", buf, SIZE, &fault), TRUE) << text.substr(0, 20);
        EXPECT_EQ(image(), want) << text.substr(0, 20);
        EXPECT_EQ(fault.why, HEX_NONE);
    }
}

// The format of a load: by the name first (any case; the contents do not
// count), then by a first block that is text and begins with a record;
// else raw. A save goes by the name alone.
TEST(Formats, ByNameThenByFirstLine)
{
    const std::string hex = ":010000007788\n", odd = "S1040000778\n"; // 9 digits
    // The first line of s_text is 12 digits and letters, then CR and LF. Cutting it at 13 keeps
    // the CR, which closes the line; cutting it at 12 leaves the line open unless the file ends
    // there.
    const std::string s_text = "S10400007784\r\nS9030000FC\r\n", binary = "\x02\x00\x06\xFF";
    // The block is the start of the file and at_end says whether it is also the whole file. Load
    // and save differ for names without a known ending: a.bin with S-record text loads as
    // S-records but is saved raw.
    const struct {
        const char *name;
        std::string block;
        BOOLEAN at_end;
        BYTE load, save;
    } table[] = {
        { "a.hex", binary, TRUE, IMAGE_HEX, IMAGE_HEX },
        { "A.IHX", s_text, TRUE, IMAGE_HEX, IMAGE_HEX },
        { "a.iHex", "", TRUE, IMAGE_HEX, IMAGE_HEX },
        { "a.s19", binary, TRUE, IMAGE_SREC, IMAGE_SREC },
        { "A.S28", hex, TRUE, IMAGE_SREC, IMAGE_SREC },
        { "a.s37", "", TRUE, IMAGE_SREC, IMAGE_SREC },
        { "dir.bin/a.SRec", binary, TRUE, IMAGE_SREC, IMAGE_SREC },
        { "a.Mot", binary, TRUE, IMAGE_SREC, IMAGE_SREC },
        { "a.bin", s_text, TRUE, IMAGE_SREC, IMAGE_RAW },
        { "a.bin", s_text.substr(0, 13), FALSE, IMAGE_SREC, IMAGE_RAW }, // the block ends at a CR
        { "a.bin", s_text.substr(0, 12), FALSE, IMAGE_RAW, IMAGE_RAW },  // ... the line may go on
        { "a.bin", s_text.substr(0, 12), TRUE, IMAGE_SREC, IMAGE_RAW },  // ... the file ends there
        { "a.bin", s_text + binary, TRUE, IMAGE_RAW, IMAGE_RAW },
        { "s19", odd, TRUE, IMAGE_RAW, IMAGE_RAW },
        { "a.s19.bin", binary, TRUE, IMAGE_RAW, IMAGE_RAW },
        { "a.s", binary, TRUE, IMAGE_RAW, IMAGE_RAW },
        { "a.s1", binary, TRUE, IMAGE_RAW, IMAGE_RAW },
        { "a_s19", binary, TRUE, IMAGE_RAW, IMAGE_RAW },
        { "a.srecord", binary, TRUE, IMAGE_RAW, IMAGE_RAW },
        { "a.dat", hex, TRUE, IMAGE_HEX, IMAGE_RAW },
    };
    for (const auto &t : table) {
        const BYTE *b = (const BYTE *)t.block.data();
        // The block is passed even where the name decides, to show that contents of another format
        // don't override it: A.S28 holding Intel HEX text still counts as S-records.
        EXPECT_EQ(load_format(t.name, b, (WORD)t.block.size(), t.at_end), t.load) << t.name << " " << t.block;
        EXPECT_EQ(save_format(t.name), t.save) << t.name;
    }
}

// Text is printable ASCII, tab, CR, LF and the DOS end-of-file mark; any
// other byte, wherever it is, makes a block binary.
TEST(Formats, TextBlock)
{
    // An empty block counts as text, since it holds no byte that speaks against it.
    EXPECT_EQ(text_block((const BYTE *)"", 0), TRUE);
    std::string text;
    // Covers the 95 characters from space to '~'; 0x7F is a control character and left out. With
    // the four added below the text is 99 bytes long.
    for (int c = 0x20; c < 0x7F; c++)
        text += (char)c;
    text += "\t\r\n\x1A";
    EXPECT_EQ(text_block((const BYTE *)text.data(), (WORD)text.size()), TRUE);
    for (int c = 0; c < 256; c++) {
        // Skips the bytes the text above was made of, so the loop tries the other 157 values.
        if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n' || c == 0x1A)
            continue;
        // The bad byte goes at the start, in the middle and after the last character, so a check
        // that stops early or skips either end is noticed.
        for (size_t at : { (size_t)0, text.size() / 2, text.size() }) {
            std::string bad = text;
            bad.insert(at, 1, (char)c);
            EXPECT_EQ(text_block((const BYTE *)bad.data(), (WORD)bad.size()), FALSE) << c << " at " << at;
        }
    }
}

// A file that SDCC wrote for an AT89C2051 (-mmcs51 --code-size 2048):
// records of several lengths, out of address order, LF line ends. The
// memory it gives after Z is what objcopy makes of it.
TEST_F(ImageFiles, SdccOutputLoadsAsObjcopyConvertsIt)
{
    const char *sdcc =
        ":03000000020006F5\n:03005F0002000399\n:0300030002006890\n"
        ":20006200E58223F582227F017E008F908F82C006120062E582D0066EFF0EBE280040EB80AA\n"
        ":01008200FE7F\n:06003500E478FFF6D8FD9F\n"
        ":200013007900E94400601B7A00900087780175A000E493F2A308B8000205A0D9F4DAF2750C\n"
        ":02003300A0FF2C\n"
        ":20003B007800E84400600A790175A000E4F309D8FC7800E84400600C7900900001E4F0A3C3\n"
        ":04005B00D8FCD9FAFA\n:0D000600758107120083E58260030200038C\n:040083007582002260\n"
        ":00000001FF\n";
    // strlen leaves out the literal's terminating NUL, which would otherwise end up in the file.
    put("blink.ihx", std::vector<BYTE>(sdcc, sdcc + strlen(sdcc)));
    // The gap fill and the padding make objcopy's output a full 2048 byte image with 0xFF wherever
    // the records leave holes, the same as an erased buffer. The first record is at address 0, so
    // file offsets equal addresses. This needs objcopy on the machine that runs the tests.
    ASSERT_EQ(system("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x800 blink.ihx objcopy.bin"), 0);
    // The load writes just the addresses named in the records, so without this the SetUp pattern
    // would remain in the holes.
    clear_mem(buf, SIZE);
    ASSERT_EQ(load_data("blink.ihx", buf, SIZE, &fault), TRUE);
    EXPECT_EQ(image(), get("objcopy.bin"));
}

// S to a name ending in .hex, .ihx or .ihex writes Intel HEX: the same text
// as objcopy makes of the raw image; any other name the raw image.
TEST_F(ImageFiles, SaveWritesIntelHexByName)
{
    // The raw file is both a result and the input for objcopy below, so it has to be saved first.
    ASSERT_EQ(save_data("raw.bin", buf, SIZE), TRUE);
    ASSERT_EQ(system("objcopy -I binary -O ihex raw.bin objcopy.hex"), 0);
    std::vector<BYTE> want = get("objcopy.hex");
    // 2048 bytes make 128 records of 16. Each line is ':' + 8 + 32 + 2 digits and CR LF, which is
    // 45; the end record's 11 characters and CR LF make 13. This catches an empty or differently
    // laid out objcopy file before it is used as the reference.
    ASSERT_EQ(want.size(), 128u * 45 + 13);
    // Upper and mixed case must work as well, and in the last name the ending that counts is that
    // of the file, not of the folder.
    for (const char *name : { "out.hex", "OUT2.HEX", "out.ihx", "out.IHex", "dir.hex.d/x.hex" }) {
        // From the second round on the folder exists and mkdir just fails, which is ignored.
        mkdir("dir.hex.d", 0755);
        ASSERT_EQ(save_data(name, buf, SIZE), TRUE) << name;
        EXPECT_EQ(get(name), want) << name;
        BYTE back[CODE_MAX];
        memset(back, 0, sizeof back);
        ASSERT_EQ(load_data(name, back, SIZE, &fault), TRUE) << name;
        EXPECT_EQ(memcmp(back, buf, SIZE), 0) << name;
    }
    // Names that contain hex without ending in the exact extension, among them a bare "hex"
    // without a dot, must give the raw image.
    for (const char *name : { "out.hexx", "out.hex.bin", "hex", "out_hex" }) {
        ASSERT_EQ(save_data(name, buf, SIZE), TRUE) << name;
        EXPECT_EQ(get(name), image()) << name;
    }
}

// What S writes of the raw image in file: objcopy's S-records of it (S1
// records of 16 bytes, S9, CR LF) under chipburn's S0 record in place of
// objcopy's, which names the file.
std::vector<BYTE> srec_of(const std::string &file)
{
    std::string cmd = "objcopy -I binary -O srec " + file + " objcopy.srec";
    // An EXPECT, because ASSERT macros return without a value and so can't be used in a function
    // that returns one.
    EXPECT_EQ(system(cmd.c_str()), 0);
    std::ifstream f("objcopy.srec", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    std::string name;
    // Spells the name as hex digits for the record: c becomes 63, h becomes 68, and so on to 6E
    // for n.
    for (char c : std::string("chipburn")) {
        char d[3];
        snprintf(d, sizeof d, "%02X", (unsigned char)c);
        name += d;
    }
    // Cuts through the first LF, so objcopy's header line goes along with its line end and the new
    // one must bring its own CR LF. The records after it stay as objcopy wrote them.
    text.replace(0, text.find('\n') + 1, srec('0', "0000" + name) + "\r\n");
    return std::vector<BYTE>(text.begin(), text.end());
}

// S to a name ending in .s19, .s28, .s37, .srec or .mot writes S19, also
// for the names that end in .s28 and .s37; any other name the raw image.
TEST_F(ImageFiles, SaveWritesSRecordsByName)
{
    ASSERT_EQ(save_data("raw.bin", buf, SIZE), TRUE);
    const std::vector<BYTE> want = srec_of("raw.bin");
    ASSERT_EQ(want.size(), 28 + 128u * 44 + 12);
    // Checks srec against a literal: 8 name bytes, 2 address bytes and the checksum make the count
    // 0B, and the bytes add up to 0x366, so the checksum is FF - 66 = 99.
    EXPECT_EQ(std::string(want.begin(), want.begin() + 28), "S00B0000636869706275726E99\r\n");
    EXPECT_EQ(std::string(want.end() - 12, want.end()), S9 + "\r\n");
    mkdir("dir.s19.d", 0755);
    // All the names are compared with the same text, so one ending in .s28 or .S37 must still hold
    // S1 records with two-byte addresses.
    for (const char *name : { "out.s19", "OUT2.S19", "out.s28", "out.S37", "out.SRec", "out.mot",
                              "dir.s19.d/x.s19" }) {
        ASSERT_EQ(save_data(name, buf, SIZE), TRUE) << name;
        EXPECT_EQ(get(name), want) << name;
        BYTE back[CODE_MAX];
        memset(back, 0, sizeof back);
        ASSERT_EQ(load_data(name, back, SIZE, &fault), TRUE) << name;
        EXPECT_EQ(memcmp(back, buf, SIZE), 0) << name;
    }
    for (const char *name : { "out.s19x", "out.s19.bin", "s19", "out_s19", "out.s", "out.s1" }) {
        ASSERT_EQ(save_data(name, buf, SIZE), TRUE) << name;
        EXPECT_EQ(get(name), image()) << name;
    }
}

// Each part's image: raw, Intel HEX and S-record files of its size (the
// HEX and the S-records as objcopy writes those bytes), the last address
// loads and the next one is out of range, in every kind of data record.
TEST_F(ImageFiles, EachPartsSizeInFilesAndTheHexRange)
{
    for (int k = 0; k < nparts; k++) {
        const WORD n = parts[k].size;
        SCOPED_TRACE(parts[k].name);
        // Fills the whole array, not just SIZE bytes as SetUp does, because a part in the table
        // may be larger than the default one.
        for (int i = 0; i < CODE_MAX; i++)
            buf[i] = (BYTE)(i * 13 + 1);
        ASSERT_EQ(save_data("raw.bin", buf, n), TRUE);
        EXPECT_EQ(get("raw.bin"), std::vector<BYTE>(buf, buf + n));
        ASSERT_EQ(save_data("out.hex", buf, n), TRUE);
        ASSERT_EQ(system("objcopy -I binary -O ihex raw.bin objcopy.hex"), 0);
        EXPECT_EQ(get("out.hex"), get("objcopy.hex"));
        // The formula counts full 16 byte records, so it holds as long as each part's size is a
        // multiple of 16.
        EXPECT_EQ(get("out.hex").size(), n / 16u * 45 + 13);

        // Five bytes longer than the largest part, so the file has to be cut for each size in the
        // table.
        std::vector<BYTE> longer(CODE_MAX + 5, 0x3C);
        put("long.bin", longer);
        BYTE back[CODE_MAX];
        memset(back, 0, sizeof back);
        ASSERT_EQ(load_data("long.bin", back, n, &fault), TRUE);
        EXPECT_EQ(std::vector<BYTE>(back, back + n), std::vector<BYTE>(n, 0x3C));
        // For the largest part, back[n] would lie outside the array.
        if (n < CODE_MAX) {
            EXPECT_EQ(back[n], 0x00); // nothing past the part's size
        }
        ASSERT_EQ(load_data("out.hex", back, n, &fault), TRUE);
        EXPECT_EQ(memcmp(back, buf, n), 0);

        char digits[16];
        // Digits are count 01, the address, type 00 and the data byte 77. A size of 2048 gives
        // 0107FF0077 here and 0108000077 for the file that must be refused.
        snprintf(digits, sizeof digits, "01%04X0077", n - 1);
        std::string last = rec(digits) + "\n" + END + "\n";
        put("last.hex", std::vector<BYTE>(last.begin(), last.end()));
        ASSERT_EQ(load_data("last.hex", back, n, &fault), TRUE);
        EXPECT_EQ(back[n - 1], 0x77);
        snprintf(digits, sizeof digits, "01%04X0077", n);
        std::string past = rec(digits) + "\n" + END + "\n";
        put("past.hex", std::vector<BYTE>(past.begin(), past.end()));
        EXPECT_EQ(load_data("past.hex", back, n, &fault), FALSE);
        EXPECT_EQ(fault.why, HEX_RANGE);
        EXPECT_EQ(fault.line, 1);
        // The reported address is the first one outside, which equals the size because addresses
        // start at 0.
        EXPECT_EQ(fault.value, (BIGINT)n);

        ASSERT_EQ(save_data("out.s19", buf, n), TRUE);
        // srec_of reads raw.bin, which must still be the file saved for this part at the top of
        // the loop.
        EXPECT_EQ(get("out.s19"), srec_of("raw.bin"));
        EXPECT_EQ(get("out.s19").size(), 28 + n / 16u * 44 + 12);
        memset(back, 0, sizeof back);
        ASSERT_EQ(load_data("out.s19", back, n, &fault), TRUE);
        EXPECT_EQ(memcmp(back, buf, n), 0);
        for (char type : { '1', '2', '3' }) {
            SCOPED_TRACE(std::string("S") + type);
            // The address in the record's width (2, 3, 4 bytes), 77 at it.
            auto at = [type](unsigned a) {
                char d[16];
                snprintf(d, sizeof d, "%08X", a);
                // Takes the last 4, 6 or 8 of the eight digits. For type '1' the offset is 8 - 2 *
                // 2 = 4, so 0x7FF gives 07FF; type '2' gives 0007FF and type '3' 000007FF.
                return std::string(d).substr(8 - 2 * (type - '0' + 1)) + "77";
            };
            last = srec(type, at(n - 1u)) + "\n" + S9 + "\n";
            put("last.s19", std::vector<BYTE>(last.begin(), last.end()));
            ASSERT_EQ(load_data("last.s19", back, n, &fault), TRUE);
            EXPECT_EQ(back[n - 1], 0x77);
            past = S0 + "\n" + srec(type, at(n)) + "\n" + S9 + "\n";
            put("past.s19", std::vector<BYTE>(past.begin(), past.end()));
            EXPECT_EQ(load_data("past.s19", back, n, &fault), FALSE);
            EXPECT_EQ(fault.why, HEX_RANGE);
            EXPECT_EQ(fault.line, 2);
            EXPECT_EQ(fault.value, (BIGINT)n);
        }
    }
}

// A name as long as Linux allows a path is used whole; one character more
// is refused with the Linux figure, and nothing is loaded or saved.
TEST_F(ImageFiles, LongNamesThroughTheMenu)
{
    // PATH_MAX on Linux counts the terminating NUL, so the longest name has one character less.
    ASSERT_EQ(FNAME_MAX, PATH_MAX - 1);
    // Pads with "./", and with a single "/" when one character is missing, so the name still leads
    // to the same file in the current directory. The length must exceed the file name's by at
    // least two: with just one to fill, the result would begin with "/" and be an absolute path.
    auto long_name = [](const std::string &file, size_t len) {
        std::string n;
        while (n.size() + file.size() < len)
            n += n.size() + file.size() + 2 <= len ? "./" : "/";
        return n + file;
    };
    put("img.hex", std::vector<BYTE>(END.begin(), END.end()));
    std::vector<BYTE> raw(SIZE, 0x5A);
    put("img.bin", raw);
    const std::string longest = long_name("img.bin", PATH_MAX - 1);
    ASSERT_EQ(longest.size(), (size_t)PATH_MAX - 1);
    const std::string too_long = long_name("img.bin", PATH_MAX);
    ASSERT_EQ(too_long.size(), (size_t)PATH_MAX);
    const std::string save_name = long_name("saved.hex", 300);

    fake::clear();
    // Load and save are tried with the name that is too long, then load with the longest allowed
    // one and save with one of 300 characters. A refused name still takes the Enter after it, so
    // the pause follows the refusal as well.
    fake::input = "kz\n\nl\n" + too_long + "\n\ns\n" + too_long + "\n\nl\n" + longest + "\n\ns\n" +
                  save_name + "\n\nx\nk";
    ASSERT_EQ(fake::run({ "1" }), 0);
    const std::string refused = "\nNome del file troppo lungo (massimo " + std::to_string(PATH_MAX - 1) +
                                " caratteri).\n\nPremi Enter per continuare...\n";
    // The load prompt says "file" and the save prompt "File", so the two searches can't match the
    // same place on the screen.
    EXPECT_NE(fake::screen.find("Nome del file: " + too_long + refused), std::string::npos);
    EXPECT_NE(fake::screen.find("Nome del File: " + too_long + refused), std::string::npos);
    EXPECT_NE(fake::screen.find("Nome del file: " + longest + "\nFile Caricato in memoria!\n"), std::string::npos);
    EXPECT_NE(fake::screen.find("Nome del File: " + save_name + "\nFile salvato!\n"), std::string::npos);
    // Reads the file back under its short name, which shows that the padded path led to the same
    // file and that the bytes loaded under the longest name were the ones saved.
    ASSERT_EQ(load_data("saved.hex", buf, SIZE, &fault), TRUE);
    EXPECT_EQ(image(), raw);
}

// Leaves this much of the stack below the caller full of 0x5A, where main's
// locals will lie.
__attribute__((noinline)) void dirty_stack()
{
    // volatile keeps the compiler from dropping writes to an array that is never read, and
    // noinline gives the array a stack frame of its own, which is free again on return.
    volatile BYTE junk[64 * 1024];
    for (size_t i = 0; i < sizeof junk; i++)
        junk[i] = 0x5A;
}

// S and P before any L, R or Z: the buffer holds what an erased chip holds.
TEST_F(ImageFiles, TheBufferIsErasedFromStartUp)
{
    // If the buffer were not set at start-up, it could now show 0x5A bytes in the saved file
    // instead of whatever the stack happened to hold.
    dirty_stack();
    fake::clear();
    // There is no z in this script, so the saved contents depend on the start-up state alone.
    fake::input = "ks\nfirst.bin\n\nx\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    EXPECT_EQ(get("first.bin"), std::vector<BYTE>(SIZE, 0xFF));

    // A short image loaded after start-up: the rest stays erased.
    put("short.bin", std::vector<BYTE>(155, 0x12));
    // Repeated because the first run has written over that part of the stack.
    dirty_stack();
    fake::clear();
    fake::input = "kl\nshort.bin\n\ns\nsaved.bin\n\nx\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    std::vector<BYTE> want(SIZE, 0xFF);
    std::fill(want.begin(), want.begin() + 155, 0x12);
    EXPECT_EQ(get("saved.bin"), want);
}

} // namespace

// The dump, on the test console.
namespace {

TEST(Dump, ErasedBufferInSevenPages)
{
    fake::clear();
    // One key for each pause: 128 lines at 21 to a page make six full pages and a last one of two
    // lines.
    fake::input = "kkkkkkk";
    BYTE buf[CODE_MAX];
    memset(buf, 0xFF, sizeof buf);
    dump(buf, SIZE);
    // The test console records a key wait and a cleared screen as {KEY} and {CLS} in its text, so
    // their order relative to the output is checked as well.
    const std::string prompt = "\nPremi un tasto per continuare\n{KEY}{CLS}";
    std::string want;
    for (int line = 0; line < 128; line++) {
        char addr[8];
        snprintf(addr, sizeof addr, "%04X", line * 16);
        want += addr;
        for (int i = 0; i < 16; i++)
            want += " FF";
        want += "\n";
        if (line % 21 == 20)
            want += prompt + "\n";
    }
    // The last prompt has no empty line after it, unlike those between pages.
    want += prompt;
    EXPECT_EQ(fake::screen, want);
    EXPECT_EQ(fake::keys, 7);
    // Pauses after the lines 0140 0290 03E0 0530 0680 07D0, and at the end.
    std::string ff;
    for (int i = 0; i < 16; i++)
        ff += " FF";
    for (const char *a : { "0140", "0290", "03E0", "0530", "0680", "07D0", "07F0" })
        EXPECT_NE(fake::screen.find(a + ff + "\n" + prompt), std::string::npos) << a;
    // 07E0 is the first line of the short last page, so no pause may follow it.
    EXPECT_EQ(fake::screen.find("07E0" + ff + "\n" + prompt), std::string::npos);
}

TEST(Dump, DigitsAndBufferUnchanged)
{
    fake::clear();
    fake::input = "kkkkkkk";
    BYTE buf[CODE_MAX];
    for (int i = 0; i < SIZE; i++)
        buf[i] = (BYTE)i;
    // At 0xA0 a value below 0x10 must be printed with its leading zero, and at 0xA1 both digits
    // must be upper-case letters.
    buf[0xA0] = 0x0A;
    buf[0xA1] = 0xAB;
    BYTE copy[CODE_MAX];
    // Covers the whole array, so a change past the dumped size would be noticed too.
    memcpy(copy, buf, sizeof buf);
    dump(buf, SIZE);
    EXPECT_EQ(memcmp(copy, buf, sizeof buf), 0);
    EXPECT_NE(fake::screen.find("00A0 0A AB A2 A3"), std::string::npos);
    // Runs on into the next line to show that a line ends after 16 bytes, with no trailing space,
    // and that the address goes up by 0x10.
    EXPECT_NE(fake::screen.find("0000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n0010 10"), std::string::npos);
    // The byte at 0x07F0 is F0, the low half of its address, so the last line must show data from
    // its own address.
    EXPECT_NE(fake::screen.find("07F0 F0 F1"), std::string::npos);
    EXPECT_EQ(fake::keys, 7);
}

} // namespace
