// SPDX-License-Identifier: GPL-2.0-or-later
// A test's own folder under /tmp, made before each test and removed after
// it (also where a test left it read-only), with whole-file reads and
// writes of what is in it. Open to every user, so that a test may run the
// program there as an unprivileged one.
#ifndef CHIPBURN_TEST_SCRATCH_H
#define CHIPBURN_TEST_SCRATCH_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

class Scratch : public ::testing::Test {
protected:
    typedef std::vector<unsigned char> bytes;

    char dir[64] = "/tmp/chipburn-test-XXXXXX";

    void SetUp() override
    {
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chmod(dir, 0777), 0);
    }
    void TearDown() override
    {
        std::string cmd = std::string("chmod -R u+w ") + dir + " && rm -rf " + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    std::string path(const std::string &name) const { return std::string(dir) + "/" + name; }
    static bytes read(const std::string &name)
    {
        std::ifstream f(name, std::ios::binary);
        return bytes(std::istreambuf_iterator<char>(f), {});
    }
    static void write(const std::string &name, const bytes &b)
    {
        std::ofstream f(name, std::ios::binary);
        f.write((const char *)b.data(), (std::streamsize)b.size());
    }
    static std::string text(const std::string &name)
    {
        bytes b = read(name);
        return std::string(b.begin(), b.end());
    }
    static bool has(const std::string &s, const std::string &part)
    {
        return s.find(part) != std::string::npos;
    }
};

#endif
