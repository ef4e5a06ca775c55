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
    struct load_report r;
    int result = load_image(name, buf, size, LOAD_OVER, &r);
    *fault = r.fault;
    return result == CB_OK ? TRUE : FALSE;
}


class ImageFiles : public ::testing::Test {
protected:
    char dir[64] = "/tmp/chipburn-image-XXXXXX";
    std::string old_cwd;
    BYTE buf[CODE_MAX];
    struct hex_fault fault;

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir), 0);
        for (int i = 0; i < SIZE; i++)
            buf[i] = (BYTE)(i * 13 + 1);
    }
    void TearDown() override
    {
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        std::string cmd = std::string("chmod -R u+w ") + dir + " && rm -rf " + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    static void put(const std::string &name, const std::vector<BYTE> &bytes)
    {
        std::ofstream f(name, std::ios::binary);
        f.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    }
    static std::vector<BYTE> get(const std::string &name)
    {
        std::ifstream f(name, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
    }
    std::vector<BYTE> image() const { return std::vector<BYTE>(buf, buf + SIZE); }
};

TEST_F(ImageFiles, ClearMemFillsWithFF)
{
    clear_mem(buf, SIZE);
    EXPECT_EQ(image(), std::vector<BYTE>(SIZE, 0xFF));
    ASSERT_TRUE(save_data("ff.bin", buf, SIZE));
    EXPECT_EQ(get("ff.bin"), std::vector<BYTE>(SIZE, 0xFF));
}

TEST_F(ImageFiles, LoadsAnyLength)
{
    const struct { size_t len; } table[] = { { 0 }, { 1 }, { 100 }, { 2047 }, { 2048 }, { 2049 }, { 5000 } };
    for (const auto &t : table) {
        std::vector<BYTE> file(t.len);
        for (size_t i = 0; i < t.len; i++)
            file[i] = (BYTE)(0xA5 ^ i);
        put("in.bin", file);
        for (int i = 0; i < SIZE; i++)
            buf[i] = 0x11;
        ASSERT_EQ(load_data("in.bin", buf, SIZE, &fault), TRUE) << t.len;
        for (size_t a = 0; a < SIZE; a++)
            ASSERT_EQ(buf[a], a < t.len ? file[a] : 0x11) << t.len << " at " << a;
    }
}

TEST_F(ImageFiles, BinaryBytesSurviveARoundTrip)
{
    buf[0] = 0x0D;
    buf[1] = 0x0A;
    buf[2] = 0x1A;
    buf[0x7FF] = 0x00;
    ASSERT_EQ(save_data("round.bin", buf, SIZE), TRUE);
    EXPECT_EQ(get("round.bin"), image());
    BYTE back[CODE_MAX];
    memset(back, 0, sizeof back);
    ASSERT_EQ(load_data("round.bin", back, SIZE, &fault), TRUE);
    EXPECT_EQ(memcmp(back, buf, SIZE), 0);
}

TEST_F(ImageFiles, SaveReplacesALongerFileWithExactly2048Bytes)
{
    put("long.bin", std::vector<BYTE>(9000, 0x42));
    ASSERT_EQ(save_data("long.bin", buf, SIZE), TRUE);
    EXPECT_EQ(get("long.bin"), image());
}

TEST_F(ImageFiles, FailedLoadsLeaveTheBufferAlone)
{
    mkdir("adir", 0755);
    std::vector<BYTE> before = image();
    for (const char *name : { "missing.bin", "adir", "" , "no/such/dir/x"}) {
        EXPECT_EQ(load_data(name, buf, SIZE, &fault), FALSE) << name;
        EXPECT_EQ(image(), before) << name;
    }
}

TEST_F(ImageFiles, FailedSavesReportFalse)
{
    mkdir("adir", 0755);
    for (const char *name : { "", "adir", "no/such/dir/x", "/dev/full" })
        EXPECT_EQ(save_data(name, buf, SIZE), FALSE) << name;
    EXPECT_EQ(access("no", F_OK), -1);
}

TEST_F(ImageFiles, AFailedSaveKeepsTheOldFile)
{
    std::vector<BYTE> old(3000, 0x77);
    for (const char *name : { "keep.bin", "keep.hex" }) { // raw, Intel HEX
        put(name, old);
        // A file size limit makes the write stop short, as a full disk would.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit saved, small = { 1000, 1000 };
        getrlimit(RLIMIT_FSIZE, &saved);
        small.rlim_max = saved.rlim_max;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        BOOLEAN r = save_data(name, buf, SIZE);
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
        EXPECT_EQ(r, FALSE) << name;
        EXPECT_EQ(get(name), old) << name;
        // No temporary file is left behind.
        EXPECT_EQ(system("test $(ls -A | wc -l) -eq 1"), 0) << name;
        unlink(name);
    }
}

// As fopen would: a writable file in a read-only folder is written in
// place, a new name there is refused.
TEST_F(ImageFiles, SaveKeepsPermissionsAndFollowsLinks)
{
    put("target.bin", std::vector<BYTE>(5, 0));
    chmod("target.bin", 0640);
    ASSERT_EQ(symlink("target.bin", "link.bin"), 0);
    ASSERT_EQ(save_data("link.bin", buf, SIZE), TRUE);
    struct stat st;
    ASSERT_EQ(lstat("link.bin", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat("target.bin", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(get("target.bin"), image());
}

TEST_F(ImageFiles, ManyFailuresLeaveLaterOpensWorking)
{
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(load_data("missing.bin", buf, SIZE, &fault), FALSE);
        ASSERT_EQ(save_data("/dev/full", buf, SIZE), FALSE);
        ASSERT_EQ(save_data("no/dir", buf, SIZE), FALSE);
    }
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
    fake::input = "kz\n\ns\n" + name + "\n\nx\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    EXPECT_NE(fake::screen.find("File salvato!"), std::string::npos);
    EXPECT_EQ(get(name), std::vector<BYTE>(SIZE, 0xFF));

    put("partial.bin", std::vector<BYTE>(100, 0x00));
    fake::clear();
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
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        sum += (unsigned)std::stoul(digits.substr(i, 2), nullptr, 16);
    char cs[3];
    snprintf(cs, sizeof cs, "%02X", (0x100 - sum - off) & 0xFF);
    return ":" + digits + cs;
}

const std::string END = ":00000001FF";

struct span {
    WORD addr;
    std::vector<BYTE> bytes;
};

struct hex_case {
    const char *what;
    const char *name;
    std::string text;
    std::vector<span> writes; // the bytes it loads, in order; none for a failure
    BOOLEAN ok;
    BYTE why;
    BIGINT line;
    BIGINT value;
    const char *message; // the line after the error text; "" for none
};

std::string repeat(const std::string &line, size_t times)
{
    std::string s;
    for (size_t i = 0; i < times; i++)
        s += line;
    return s;
}

const std::string R0 = rec("0400100001ABCDEF");  // 01 AB CD EF at 0x010
const std::string R1 = rec("020020001234");      // 12 34 at 0x020
const std::string ZERO16 = rec("10000000" + std::string(32, '0')) + "\n";
const size_t ZERO16_MAX = HEX_MAX_FILE / 44; // lines of 44 bytes within 1 MiB

const hex_case HEX_CASES[] = {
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

class HexLoad : public ImageFiles, public ::testing::WithParamInterface<hex_case> {};

void PrintTo(const hex_case &c, std::ostream *os)
{
    *os << c.what;
}

// load_data on a buffer of known contents, then the same file through L
// after Z: the message, and the memory as S saves it.
TEST_P(HexLoad, MemoryAndMessage)
{
    const hex_case &c = GetParam();
    // The big files: the first ends exactly at 1 MiB with its end record.
    ASSERT_EQ(ZERO16.size() * ZERO16_MAX + END.size() + 1, HEX_MAX_FILE);
    put(c.name, std::vector<BYTE>(c.text.begin(), c.text.end()));
    std::vector<BYTE> before = image();
    std::vector<BYTE> want = before, want_ff(SIZE, 0xFF);
    for (const span &w : c.writes) {
        std::copy(w.bytes.begin(), w.bytes.end(), want.begin() + w.addr);
        std::copy(w.bytes.begin(), w.bytes.end(), want_ff.begin() + w.addr);
    }
    fault = { 0xEE, 0, 0 };
    EXPECT_EQ(load_data(c.name, buf, SIZE, &fault), c.ok);
    EXPECT_EQ(image(), want);
    EXPECT_EQ(fault.why, c.why);
    if (c.why != HEX_NONE) {
        EXPECT_EQ(fault.line, c.line);
        EXPECT_EQ(fault.value, c.value);
    }

    fake::clear();
    fake::input = "kz\n\nl\n" + std::string(c.name) + "\n\ns\nout.bin\n\nx\nk";
    ASSERT_EQ(fake::run({ "1" }), 0);
    std::string shown = "Nome del file: " + std::string(c.name) + "\n";
    if (c.ok)
        shown += "File Caricato in memoria!\n";
    else
        shown += "Errore nell'apertura o lettura del file.\n" + std::string(c.message) + "\n";
    shown += "\nPremi Enter per continuare...\n";
    EXPECT_NE(fake::screen.find(shown), std::string::npos) << fake::screen.substr(0, 2000);
    EXPECT_EQ(get("out.bin"), want_ff);
}

std::string hex_case_name(const ::testing::TestParamInfo<hex_case> &info)
{
    std::string n;
    for (const char *p = info.param.what; *p; p++)
        n += isalnum((unsigned char)*p) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Files, HexLoad, ::testing::ValuesIn(HEX_CASES), hex_case_name);

// A raw file may begin with ':'; unless it is text and its first line is a
// record, it is loaded as it is: also a binary image that happens to begin
// with an end record.
TEST_F(ImageFiles, RawFilesThatBeginWithAColonLoadRaw)
{
    for (const std::string &text : { std::string(":123456789\n"), std::string(":12345678\r\n"),
                                    std::string(": 0000000000\n"), std::string(":0000000000x\n"),
                                    std::string(":"), std::string(":0000000000") + std::string(2040, '0'),
                                    std::string(":00000001FF\r\n") + std::string(2035, '\x12'),
                                    std::string(":00000001FF\n") + std::string(1, '\0') }) {
        put("colon.bin", std::vector<BYTE>(text.begin(), text.end()));
        std::vector<BYTE> want = image();
        for (size_t i = 0; i < text.size() && i < SIZE; i++)
            want[i] = (BYTE)text[i];
        fault = { 0xEE, 0, 0 };
        EXPECT_EQ(load_data("colon.bin", buf, SIZE, &fault), TRUE) << text.substr(0, 20);
        EXPECT_EQ(image(), want) << text.substr(0, 20);
        EXPECT_EQ(fault.why, HEX_NONE);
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
    put("blink.ihx", std::vector<BYTE>(sdcc, sdcc + strlen(sdcc)));
    ASSERT_EQ(system("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x800 blink.ihx objcopy.bin"), 0);
    clear_mem(buf, SIZE);
    ASSERT_EQ(load_data("blink.ihx", buf, SIZE, &fault), TRUE);
    EXPECT_EQ(image(), get("objcopy.bin"));
}

// S to a name ending in .hex, .ihx or .ihex writes Intel HEX: the same text
// as objcopy makes of the raw image; any other name the raw image.
TEST_F(ImageFiles, SaveWritesIntelHexByName)
{
    ASSERT_EQ(save_data("raw.bin", buf, SIZE), TRUE);
    ASSERT_EQ(system("objcopy -I binary -O ihex raw.bin objcopy.hex"), 0);
    std::vector<BYTE> want = get("objcopy.hex");
    ASSERT_EQ(want.size(), 128u * 45 + 13);
    for (const char *name : { "out.hex", "OUT2.HEX", "out.ihx", "out.IHex", "dir.hex.d/x.hex" }) {
        mkdir("dir.hex.d", 0755);
        ASSERT_EQ(save_data(name, buf, SIZE), TRUE) << name;
        EXPECT_EQ(get(name), want) << name;
        BYTE back[CODE_MAX];
        memset(back, 0, sizeof back);
        ASSERT_EQ(load_data(name, back, SIZE, &fault), TRUE) << name;
        EXPECT_EQ(memcmp(back, buf, SIZE), 0) << name;
    }
    for (const char *name : { "out.hexx", "out.hex.bin", "hex", "out_hex" }) {
        ASSERT_EQ(save_data(name, buf, SIZE), TRUE) << name;
        EXPECT_EQ(get(name), image()) << name;
    }
}

// Each part's image: raw and Intel HEX files of its size (the HEX as
// objcopy writes those bytes), the last address loads and the next one is
// out of range.
TEST_F(ImageFiles, EachPartsSizeInFilesAndTheHexRange)
{
    for (int k = 0; k < nparts; k++) {
        const WORD n = parts[k].size;
        SCOPED_TRACE(parts[k].name);
        for (int i = 0; i < CODE_MAX; i++)
            buf[i] = (BYTE)(i * 13 + 1);
        ASSERT_EQ(save_data("raw.bin", buf, n), TRUE);
        EXPECT_EQ(get("raw.bin"), std::vector<BYTE>(buf, buf + n));
        ASSERT_EQ(save_data("out.hex", buf, n), TRUE);
        ASSERT_EQ(system("objcopy -I binary -O ihex raw.bin objcopy.hex"), 0);
        EXPECT_EQ(get("out.hex"), get("objcopy.hex"));
        EXPECT_EQ(get("out.hex").size(), n / 16u * 45 + 13);

        std::vector<BYTE> longer(CODE_MAX + 5, 0x3C);
        put("long.bin", longer);
        BYTE back[CODE_MAX];
        memset(back, 0, sizeof back);
        ASSERT_EQ(load_data("long.bin", back, n, &fault), TRUE);
        EXPECT_EQ(std::vector<BYTE>(back, back + n), std::vector<BYTE>(n, 0x3C));
        if (n < CODE_MAX) {
            EXPECT_EQ(back[n], 0x00); // nothing past the part's size
        }
        ASSERT_EQ(load_data("out.hex", back, n, &fault), TRUE);
        EXPECT_EQ(memcmp(back, buf, n), 0);

        char digits[16];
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
        EXPECT_EQ(fault.value, (BIGINT)n);
    }
}

// A name as long as Linux allows a path is used whole; one character more
// is refused with the Linux figure, and nothing is loaded or saved.
TEST_F(ImageFiles, LongNamesThroughTheMenu)
{
    ASSERT_EQ(FNAME_MAX, PATH_MAX - 1);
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
    fake::input = "kz\n\nl\n" + too_long + "\n\ns\n" + too_long + "\n\nl\n" + longest + "\n\ns\n" +
                  save_name + "\n\nx\nk";
    ASSERT_EQ(fake::run({ "1" }), 0);
    const std::string refused = "\nNome del file troppo lungo (massimo " + std::to_string(PATH_MAX - 1) +
                                " caratteri).\n\nPremi Enter per continuare...\n";
    EXPECT_NE(fake::screen.find("Nome del file: " + too_long + refused), std::string::npos);
    EXPECT_NE(fake::screen.find("Nome del File: " + too_long + refused), std::string::npos);
    EXPECT_NE(fake::screen.find("Nome del file: " + longest + "\nFile Caricato in memoria!\n"), std::string::npos);
    EXPECT_NE(fake::screen.find("Nome del File: " + save_name + "\nFile salvato!\n"), std::string::npos);
    ASSERT_EQ(load_data("saved.hex", buf, SIZE, &fault), TRUE);
    EXPECT_EQ(image(), raw);
}

// Leaves this much of the stack below the caller full of 0x5A, where main's
// locals will lie.
__attribute__((noinline)) void dirty_stack()
{
    volatile BYTE junk[64 * 1024];
    for (size_t i = 0; i < sizeof junk; i++)
        junk[i] = 0x5A;
}

// S and P before any L, R or Z: the buffer holds what an erased chip holds.
TEST_F(ImageFiles, TheBufferIsErasedFromStartUp)
{
    dirty_stack();
    fake::clear();
    fake::input = "ks\nfirst.bin\n\nx\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    EXPECT_EQ(get("first.bin"), std::vector<BYTE>(SIZE, 0xFF));

    // A short image loaded after start-up: the rest stays erased.
    put("short.bin", std::vector<BYTE>(155, 0x12));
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
    fake::input = "kkkkkkk";
    BYTE buf[CODE_MAX];
    memset(buf, 0xFF, sizeof buf);
    dump(buf, SIZE);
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
    want += prompt;
    EXPECT_EQ(fake::screen, want);
    EXPECT_EQ(fake::keys, 7);
    // Pauses after the lines 0140 0290 03E0 0530 0680 07D0, and at the end.
    std::string ff;
    for (int i = 0; i < 16; i++)
        ff += " FF";
    for (const char *a : { "0140", "0290", "03E0", "0530", "0680", "07D0", "07F0" })
        EXPECT_NE(fake::screen.find(a + ff + "\n" + prompt), std::string::npos) << a;
    EXPECT_EQ(fake::screen.find("07E0" + ff + "\n" + prompt), std::string::npos);
}

TEST(Dump, DigitsAndBufferUnchanged)
{
    fake::clear();
    fake::input = "kkkkkkk";
    BYTE buf[CODE_MAX];
    for (int i = 0; i < SIZE; i++)
        buf[i] = (BYTE)i;
    buf[0xA0] = 0x0A;
    buf[0xA1] = 0xAB;
    BYTE copy[CODE_MAX];
    memcpy(copy, buf, sizeof buf);
    dump(buf, SIZE);
    EXPECT_EQ(memcmp(copy, buf, sizeof buf), 0);
    EXPECT_NE(fake::screen.find("00A0 0A AB A2 A3"), std::string::npos);
    EXPECT_NE(fake::screen.find("0000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n0010 10"), std::string::npos);
    EXPECT_NE(fake::screen.find("07F0 F0 F1"), std::string::npos);
    EXPECT_EQ(fake::keys, 7);
}

} // namespace
