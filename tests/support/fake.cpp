#include "fake.h"

#include "../../platform/platform.h"
#include "../../timing/timing.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>

extern int chipburn_main(int argc, char **argv);

namespace fake {

std::string screen;
std::string input;
std::vector<access> log;
std::vector<std::string> calls;
BIGINT ticks;
WORD lpt[3] = { 0, 0x378, 0x278 };
int stop_status;
int keys;
std::function<BYTE(WORD)> on_read;

static int end_status; // sticky, like the real console
static std::jmp_buf exit_jump;
static int exit_status;

void clear()
{
    screen.clear();
    input.clear();
    log.clear();
    calls.clear();
    ticks = 0;
    lpt[1] = 0x378;
    lpt[2] = 0x278;
    stop_status = 0;
    keys = 0;
    on_read = nullptr;
    end_status = 0;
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

std::string writes(size_t from)
{
    std::string s;
    char buf[16];
    for (size_t i = from; i < log.size(); i++) {
        const access &a = log[i];
        if (a.rw == 'R') {
            snprintf(buf, sizeof buf, "R%02X", a.value);
        } else {
            char reg = (a.port & 3) == 2 ? 'C' : 'D';
            snprintf(buf, sizeof buf, "%c%02X", reg, a.value);
        }
        if (!s.empty())
            s += ' ';
        s += buf;
    }
    return s;
}

} // namespace fake

using namespace fake;

void outp(WORD port, BYTE value)
{
    log.push_back({ 'W', port, value, ticks, screen.size() });
}

BYTE inp(WORD port)
{
    BYTE v = on_read ? on_read(port) : 0xFF;
    log.push_back({ 'R', port, v, ticks, screen.size() });
    return v;
}

void port_report(void)
{
}

WORD lpt_base(int n)
{
    return lpt[n];
}

void con_color(int bg)
{
    screen += bg ? "{BG1}" : "{BG0}";
}

void con_clear(void)
{
    screen += "{CLS}";
}

void con_puts(const char *s)
{
    screen += s;
}

void con_line(const char *s)
{
    screen += s;
    screen += '\n';
}

void con_printf(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    screen += buf;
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

void sys_exit(int status)
{
    exit_status = status;
    std::longjmp(exit_jump, 1);
}

void tinit(void)
{
    calls.push_back("tinit");
}

void tend(void)
{
    calls.push_back("tend");
}

void tread(void)
{
    tcount = ++ticks;
}

void disable_traps(void)
{
    calls.push_back("disable_traps");
}

void enable_traps(void)
{
    calls.push_back("enable_traps");
}
