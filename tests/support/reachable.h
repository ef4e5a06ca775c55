// SPDX-License-Identifier: GPL-2.0-or-later
// A copy of a file where every user can reach it, for a test that runs a
// program (or reads a script) as another user. The build tree may lie in a
// folder that only its owner may enter (a clone under mktemp -d's folder,
// or root's home), where such a user could not execute it. The copies go
// into one folder under /tmp, open to all (0755), made at the first call
// and removed with them when the test program ends.
#ifndef CHIPBURN_TEST_REACHABLE_H
#define CHIPBURN_TEST_REACHABLE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class ReachableCopies {
public:
    static ReachableCopies &get()
    {
        static ReachableCopies copies;
        return copies;
    }
    // The copy of file (same name, same mode), made once.
    std::string of(const std::string &file)
    {
        auto known = made_.find(file);
        if (known != made_.end())
            return known->second;
        namespace fs = std::filesystem;
        std::string to = dir_ + "/" + fs::path(file).filename().string();
        std::error_code ec;
        fs::copy_file(file, to, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            ADD_FAILURE() << "cannot copy " << file << " to " << to << ": " << ec.message();
            return file;
        }
        struct stat st;
        if (stat(file.c_str(), &st) != 0 || chmod(to.c_str(), (st.st_mode & 0777) | 0444) != 0)
            ADD_FAILURE() << "cannot give " << to << " the mode of " << file;
        made_[file] = to;
        return to;
    }

private:
    ReachableCopies()
    {
        char tmpl[] = "/tmp/chipburn-reach-XXXXXX";
        if (!mkdtemp(tmpl) || chmod(tmpl, 0755) != 0)
            ADD_FAILURE() << "no folder for copies that every user reaches";
        dir_ = tmpl;
        owner_ = getpid();
    }
    ~ReachableCopies()
    {
        if (getpid() != owner_)
            return; // a child that returned: the copies are its parent's
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_;
    pid_t owner_;
    std::map<std::string, std::string> made_;
};

inline std::string reachable(const std::string &file)
{
    return ReachableCopies::get().of(file);
}

#endif
