// SPDX-License-Identifier: GPL-2.0-or-later
#include "operator.h"
#include "../support/screens.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

const std::string POWER_UP = screens::POWER_UP;
const std::string MENU = screens::menu();
const std::string POWER_DOWN = screens::POWER_DOWN;

const std::string PROMPT = "Seleziona una lettera: ";
const std::string ENTER = screens::ENTER;
const std::string KEY = "\nPremi un tasto per continuare\n";

void power_up(Terminal &t, const std::string &key, const std::string &menu)
{
    t.expect(POWER_UP);
    EXPECT_EQ(t.screen(), POWER_UP);
    t.key(key);
    t.expect(PROMPT);
    EXPECT_EQ(t.screen(), menu);
}

std::string command(Terminal &t, const std::string &line)
{
    t.type(line + "\n");
    return t.expect(ENTER);
}

void enter(Terminal &t, const std::string &menu)
{
    t.type("\n");
    t.expect(PROMPT);
    EXPECT_EQ(t.screen(), menu);
}

void leave(Terminal &t)
{
    t.type("x\n");
    t.expect(POWER_DOWN);
    EXPECT_EQ(t.screen(), POWER_DOWN);
    t.key("k");
    Outcome o = t.wait();
    EXPECT_EQ(o.kind, Outcome::EXITED) << o.str();
    EXPECT_EQ(o.value, 0) << o.str();
}

std::string without_long_pulses(const std::string &text)
{
    const std::string head = "Attenzione: ";
    const std::string tail = " di programmazione oltre 110 us, verifica il Chip (V).\n";
    size_t at = text.find(head);
    if (at == std::string::npos)
        return text;
    size_t digits = at + head.size(), end = digits;
    while (end < text.size() && isdigit((unsigned char)text[end]))
        end++;
    if (end == digits)
        return text;
    const std::string noun = text.compare(digits, end - digits, "1") == 0 ? " impulso" : " impulsi";
    if (text.compare(end, noun.size(), noun) != 0 ||
        text.compare(end + noun.size(), tail.size(), tail) != 0)
        return text;
    return text.substr(0, at) + text.substr(end + noun.size() + tail.size());
}

std::vector<std::string> progress_lines(const std::string &raw, const std::string &text,
                                        const std::string &done)
{
    const std::string head = text.substr(0, text.size() - 1) + "\r\n";
    size_t a = raw.find(head), b = raw.find(done);
    std::vector<std::string> lines;
    if (a == std::string::npos || b == std::string::npos || b < a) {
        ADD_FAILURE() << "no P between the texts: " << raw;
        return lines;
    }
    std::string between = raw.substr(a + head.size(), b - a - head.size());
    for (size_t p = 0; p < between.size();) {
        size_t end = between.find("\033[K", p);
        if (between[p] != '\r' || end == std::string::npos) {
            ADD_FAILURE() << "not an update: " << between.substr(p);
            return std::vector<std::string>();
        }
        lines.push_back(between.substr(p + 1, end - p - 1));
        p = end + 3;
    }
    return lines;
}

// Runs `argv` in dir with the input given whole, output to a file.
ScriptResult run_script(const Scratch &dir, std::vector<std::string> argv, const std::string &input,
                        ScriptInput how, std::vector<std::string> env)
{
    ScriptResult r;
    std::string out = dir.file(".out");
    int in_fd = -1;
    if (how == PIPE) {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        EXPECT_LT(input.size(), 65536u); // fits in the pipe
        EXPECT_EQ(write(p[1], input.data(), input.size()), (ssize_t)input.size());
        close(p[1]);
        in_fd = p[0];
    } else if (how == FILE_IN) {
        std::ofstream(dir.file(".in"), std::ios::binary) << input;
        in_fd = open(dir.file(".in").c_str(), O_RDONLY);
    } else {
        in_fd = open("/dev/null", O_RDONLY);
    }
    int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(in_fd, 0);
    EXPECT_GE(out_fd, 0);

    env.push_back("PATH=" + dir.path() + "/bin:/usr/bin:/bin");
    env = with_sanitizer_options(env);
    std::vector<char *> av = exec_strings(argv), ev = exec_strings(env);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        if (chdir(dir.path().c_str()) != 0)
            _exit(126);
        execvpe(av[0], av.data(), ev.data());
        _exit(127);
    }
    close(in_fd);
    close(out_fd);
    int st = 0;
    EXPECT_EQ(waitpid(pid, &st, 0), pid);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    r.out = ss.str();
    unlink(out.c_str());
    return r;
}

