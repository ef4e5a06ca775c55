// SPDX-License-Identifier: GPL-2.0-or-later
// The test console: scripted keyboard, captured screen, exit by longjmp
// back to fake::run, and the break-key hooks recorded as calls.
#include "fake.h"

#include <cstring>

#include "../../platform/msg.h"
#include "../../platform/platform.h"
#include "../../timing/timing.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>

extern int chipburn_main(int argc, char **argv);

namespace fake {

std::string screen;
std::string errors;
std::string input;
int tty_cols;
std::vector<status_write> statuses;
std::vector<std::string> calls;
int stop_status;
int keys;
int held;
std::string held_text;
const BIGINT *clock_sample;

static int end_status; // sticky, like the real console
static std::jmp_buf exit_jump;
static int exit_status;

void clear()
{
    screen.clear();
    errors.clear();
    input.clear();
    calls.clear();
    stop_status = 0;
    keys = 0;
    held = 0;
    held_text.clear();
    end_status = 0;
    tty_cols = 0;
    statuses.clear();
    if (clear_machine)
        clear_machine();
}

int run(const std::vector<std::string> &args)
{
    std::vector<std::string> copy = args;
    copy.insert(copy.begin(), "chipburn");
    std::vector<char *> argv;
    for (auto &a : copy)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    if (setjmp(exit_jump) == 0)
        chipburn_main((int)copy.size(), argv.data());
    return exit_status;
}

std::string rendered(const std::string &text)
{
    std::string out;
    size_t line = 0; // where the current line starts in out
    size_t col = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '\r') {
            col = 0;
        } else if (text.compare(i, 3, "\033[K") == 0) {
            out.erase(line + col);
            i += 2;
        } else if (c == '\n') {
            out += '\n';
            line = out.size();
            col = 0;
        } else if (line + col < out.size()) {
            out[line + col++] = c;
        } else {
            out += c;
            col++;
        }
    }
    return out;
}

} // namespace fake

using namespace fake;

static void show(const std::string &s)
{
    screen += s;
    if (held)
        held_text += s;
}

// The catalogue of the tests: the source texts. A lookup while output is
// held back (a chip operation driving the adapter) is recorded as a fault.
static const char *looked_up(const char *text)
{
    if (held)
        calls.push_back(std::string("lookup while held: ") + text);
    return text;
}

const char *msg(const char *msgid)
{
    return looked_up(msgid);
}

const char *msgn(const char *one, const char *many, unsigned long n)
{
    return looked_up(n == 1 ? one : many);
}

void con_nowait(int on)
{
    if (on == held)
        calls.push_back(on ? "con_nowait(1) while held" : "con_nowait(0) while not held");
    held = on;
}

void con_color(int bg)
{
    show(bg ? "{BG1}" : "{BG0}");
}

void con_clear(void)
{
    show("{CLS}");
}

void con_puts(const char *s)
{
    show(s);
}

void con_line(const char *s)
{
    show(s);
    show("\n");
}

void con_printf(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    show(buf);
}

void con_error(const char *fmt, ...)
{
    if (held)
        calls.push_back("con_error while output is held");
    char buf[8192];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    errors += buf;
}

int con_tty(void)
{
    return tty_cols;
}

void con_status(const char *s)
{
    statuses.push_back({ screen.size(), clock_sample ? *clock_sample : 0 });
    screen += '\r';
    screen += s;
    screen += "\033[K";
}

int con_getline(char *buf, int size)
{
    if (end_status)
        return end_status;
    if (input.empty()) {
        end_status = 1;
        return end_status;
    }
    size_t nl = input.find('\n');
    std::string line = input.substr(0, nl);
    input.erase(0, nl == std::string::npos ? input.size() : nl + 1);
    screen += line; // the terminal echoes
    screen += '\n';
    size_t n = line.size() < (size_t)size - 1 ? line.size() : (size_t)size - 1;
    line.copy(buf, n);
    buf[n] = 0;
    return 0;
}

int con_key(void)
{
    if (end_status)
        return end_status;
    if (input.empty()) {
        end_status = 1;
        return end_status;
    }
    input.erase(0, 1);
    keys++;
    screen += "{KEY}";
    return 0;
}

int sys_stop(void)
{
    if (!end_status && stop_status)
        end_status = stop_status;
    return end_status;
}

const char *sys_help(void)
{
    return "(platform lines)\n";
}

void con_discard(void)
{
}

int sys_time(char *buf, int size)
{
    snprintf(buf, (size_t)size, "2000-01-01T00:00:00+00:00");
    return 0;
}

const char *sys_strerror(int err)
{
    return strerror(err);
}

const char *sys_help_alias(void)
{
    return "/?";
}

void sys_exit(int status)
{
    if (held)
        calls.push_back("exit while held");
    exit_status = status;
    std::longjmp(exit_jump, 1);
}

void disable_traps(void)
{
    calls.push_back("disable_traps");
}

void enable_traps(void)
{
    calls.push_back("enable_traps");
}
