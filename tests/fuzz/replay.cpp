// SPDX-License-Identifier: GPL-2.0-or-later
// Runs the fuzz target over files and folders of inputs, without libFuzzer:
// the seed sessions as a plain test in every build.
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size);

static int runs;

static void run_path(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "fuzz_replay: %s: no such file\n", path.c_str());
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        DIR *d = opendir(path.c_str());
        std::vector<std::string> names;
        while (d) {
            struct dirent *e = readdir(d);
            if (!e)
                break;
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        }
        if (d)
            closedir(d);
        for (auto &n : names)
            run_path(path + "/" + n);
        return;
    }
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(f)), {});
    LLVMFuzzerTestOneInput(data.data(), data.size());
    runs++;
}

int main(int argc, char **argv)
{
    // Paths first: the fuzz target changes into its scratch folder.
    std::vector<std::string> paths;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return 2;
    for (int i = 1; i < argc; i++)
        paths.push_back(argv[i][0] == '/' ? argv[i] : std::string(cwd) + "/" + argv[i]);
    LLVMFuzzerInitialize(&argc, &argv);
    for (auto &p : paths)
        run_path(p);
    printf("fuzz_replay: %d inputs\n", runs);
    return runs > 0 ? 0 : 1;
}
