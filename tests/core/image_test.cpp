// The image buffer and image files, on the real Linux file layer.
#include "../../image/image.h"
#include "../support/fake.h"

#include <gtest/gtest.h>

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

class ImageFiles : public ::testing::Test {
protected:
    char dir[64] = "/tmp/chipburn-image-XXXXXX";
    std::string old_cwd;
    BYTE buf[CODE_SIZE];

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        ASSERT_EQ(chdir(dir), 0);
        for (int i = 0; i < CODE_SIZE; i++)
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
    std::vector<BYTE> image() const { return std::vector<BYTE>(buf, buf + CODE_SIZE); }
};

TEST_F(ImageFiles, ClearMemFillsWithFF)
{
    clear_mem(buf);
    EXPECT_EQ(image(), std::vector<BYTE>(CODE_SIZE, 0xFF));
    ASSERT_TRUE(save_data("ff.bin", buf));
    EXPECT_EQ(get("ff.bin"), std::vector<BYTE>(CODE_SIZE, 0xFF));
}

TEST_F(ImageFiles, LoadsAnyLength)
{
    const struct { size_t len; } table[] = { { 0 }, { 1 }, { 100 }, { 2047 }, { 2048 }, { 2049 }, { 5000 } };
    for (const auto &t : table) {
        std::vector<BYTE> file(t.len);
        for (size_t i = 0; i < t.len; i++)
            file[i] = (BYTE)(0xA5 ^ i);
        put("in.bin", file);
        for (int i = 0; i < CODE_SIZE; i++)
            buf[i] = 0x11;
        ASSERT_EQ(load_data("in.bin", buf), TRUE) << t.len;
        for (size_t a = 0; a < CODE_SIZE; a++)
            ASSERT_EQ(buf[a], a < t.len ? file[a] : 0x11) << t.len << " at " << a;
    }
}

TEST_F(ImageFiles, BinaryBytesSurviveARoundTrip)
{
    buf[0] = 0x0D;
    buf[1] = 0x0A;
    buf[2] = 0x1A;
    buf[0x7FF] = 0x00;
    ASSERT_EQ(save_data("round.bin", buf), TRUE);
    EXPECT_EQ(get("round.bin"), image());
    BYTE back[CODE_SIZE];
    memset(back, 0, sizeof back);
    ASSERT_EQ(load_data("round.bin", back), TRUE);
    EXPECT_EQ(memcmp(back, buf, CODE_SIZE), 0);
}

TEST_F(ImageFiles, SaveReplacesALongerFileWithExactly2048Bytes)
{
    put("long.bin", std::vector<BYTE>(9000, 0x42));
    ASSERT_EQ(save_data("long.bin", buf), TRUE);
    EXPECT_EQ(get("long.bin"), image());
}

TEST_F(ImageFiles, FailedLoadsLeaveTheBufferAlone)
{
    mkdir("adir", 0755);
    std::vector<BYTE> before = image();
    for (const char *name : { "missing.bin", "adir", "" , "no/such/dir/x"}) {
        EXPECT_EQ(load_data(name, buf), FALSE) << name;
        EXPECT_EQ(image(), before) << name;
    }
}

TEST_F(ImageFiles, FailedSavesReportFalse)
{
    mkdir("adir", 0755);
    for (const char *name : { "", "adir", "no/such/dir/x", "/dev/full" })
        EXPECT_EQ(save_data(name, buf), FALSE) << name;
    EXPECT_EQ(access("no", F_OK), -1);
}

TEST_F(ImageFiles, AFailedSaveKeepsTheOldFile)
{
    std::vector<BYTE> old(3000, 0x77);
    put("keep.bin", old);
    // A file size limit makes the write stop short, as a full disk would.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved, small = { 1000, 1000 };
    getrlimit(RLIMIT_FSIZE, &saved);
    small.rlim_max = saved.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    BOOLEAN r = save_data("keep.bin", buf);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r, FALSE);
    EXPECT_EQ(get("keep.bin"), old);
    // No temporary file is left behind.
    EXPECT_EQ(system("test $(ls -A | wc -l) -eq 1"), 0);
}

// As fopen would: a writable file in a read-only folder is written in
// place, a new name there is refused.
TEST_F(ImageFiles, ReadOnlyFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders (tests/linux/save_test.cpp drops to a user)";
    mkdir("ro", 0755);
    put("ro/old.bin", std::vector<BYTE>(10, 1));
    chmod("ro", 0555);
    EXPECT_EQ(save_data("ro/old.bin", buf), TRUE);
    EXPECT_EQ(get("ro/old.bin"), image());
    EXPECT_EQ(save_data("ro/new.bin", buf), FALSE);
    EXPECT_EQ(access("ro/new.bin", F_OK), -1);
}

TEST_F(ImageFiles, SaveKeepsPermissionsAndFollowsLinks)
{
    put("target.bin", std::vector<BYTE>(5, 0));
    chmod("target.bin", 0640);
    ASSERT_EQ(symlink("target.bin", "link.bin"), 0);
    ASSERT_EQ(save_data("link.bin", buf), TRUE);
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
        ASSERT_EQ(load_data("missing.bin", buf), FALSE);
        ASSERT_EQ(save_data("/dev/full", buf), FALSE);
        ASSERT_EQ(save_data("no/dir", buf), FALSE);
    }
    put("adir", {}); // an empty file opens and reads
    ASSERT_EQ(load_data("adir", buf), TRUE);
    ASSERT_EQ(save_data("ok.bin", buf), TRUE);
    ASSERT_EQ(load_data("ok.bin", buf), TRUE);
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
    EXPECT_EQ(get(name), std::vector<BYTE>(CODE_SIZE, 0xFF));

    put("partial.bin", std::vector<BYTE>(100, 0x00));
    fake::clear();
    fake::input = "kz\n\nl\npartial.bin\n\ns\n" + name + "\n\nx\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    EXPECT_NE(fake::screen.find("File Caricato in memoria!"), std::string::npos);
    std::vector<BYTE> want(CODE_SIZE, 0xFF);
    std::fill(want.begin(), want.begin() + 100, 0x00);
    EXPECT_EQ(get(name), want);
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
    EXPECT_EQ(get("first.bin"), std::vector<BYTE>(CODE_SIZE, 0xFF));

    // A short image loaded after start-up: the rest stays erased.
    put("short.bin", std::vector<BYTE>(155, 0x12));
    dirty_stack();
    fake::clear();
    fake::input = "kl\nshort.bin\n\ns\nsaved.bin\n\nx\nk";
    EXPECT_EQ(fake::run({ "1" }), 0);
    std::vector<BYTE> want(CODE_SIZE, 0xFF);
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
    BYTE buf[CODE_SIZE];
    memset(buf, 0xFF, sizeof buf);
    dump(buf);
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
    BYTE buf[CODE_SIZE];
    for (int i = 0; i < CODE_SIZE; i++)
        buf[i] = (BYTE)i;
    buf[0xA0] = 0x0A;
    buf[0xA1] = 0xAB;
    BYTE copy[CODE_SIZE];
    memcpy(copy, buf, sizeof buf);
    dump(buf);
    EXPECT_EQ(memcmp(copy, buf, sizeof buf), 0);
    EXPECT_NE(fake::screen.find("00A0 0A AB A2 A3"), std::string::npos);
    EXPECT_NE(fake::screen.find("0000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n0010 10"), std::string::npos);
    EXPECT_NE(fake::screen.find("07F0 F0 F1"), std::string::npos);
    EXPECT_EQ(fake::keys, 7);
}

} // namespace
