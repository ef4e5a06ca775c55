// The console on a Linux terminal, a pipe or a file.
//
// On a terminal: blue is SGR 44, a clear is erase-display and cursor home,
// background 0 puts the terminal's own colours back (SGR 0). When stdout is
// not a terminal no control sequence is written, so scripted runs give
// clean text. A line read uses the terminal's canonical mode; a key wait
// turns canonical mode and echo off for just that read.
//
// SIGTERM and SIGHUP never break off a command: they are blocked while the
// program works and let through only while it waits for input, where they
// end the read at once; the menu then leaves through the shut-down sequence.
#include "../platform.h"
#include "linux.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static int started;
static int out_tty;
static int in_tty;
static int colored;     // a colour sequence has been written
static int status;      // sticky end status, see platform.h
static sigset_t wait_mask;   // signal mask while waiting for input
static volatile sig_atomic_t stop_sig;

static void on_stop(int sig)
{
    stop_sig = sig;
}

// From the first console call on, SIGTERM and SIGHUP only request a stop:
// the program changes the terminal before it first waits for input, and a
// signal that ended it there would leave the terminal changed. A stop
// signal that the program was started with ignored (nohup) stays ignored
// and is not blocked either, so that it never shows as pending.
static void catch_stops(void)
{
    static const int STOPS[] = { SIGTERM, SIGHUP };
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_stop; // no SA_RESTART: the wait must end
    sigemptyset(&sa.sa_mask);
    sigset_t block;
    sigemptyset(&block);
    for (unsigned i = 0; i < sizeof STOPS / sizeof STOPS[0]; i++) {
        struct sigaction old;
        if (sigaction(STOPS[i], NULL, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        if (sigaction(STOPS[i], &sa, NULL) == 0)
            sigaddset(&block, STOPS[i]);
    }
    if (sigprocmask(SIG_BLOCK, &block, &wait_mask) != 0)
        sigemptyset(&wait_mask);
    sigdelset(&wait_mask, SIGTERM);
    sigdelset(&wait_mask, SIGHUP);
}

static void start(void)
{
    if (started)
        return;
    started = 1;
    out_tty = isatty(1);
    in_tty = isatty(0);
    setvbuf(stdout, NULL, _IOLBF, BUFSIZ);
    catch_stops();
}

static void end_with(int st)
{
    if (!status)
        status = st;
}

// Waits until stdin has a byte; 0, or the end status.
static int wait_input(int timeout_ms)
{
    struct pollfd p;
    p.fd = 0;
    p.events = POLLIN;
    p.revents = 0;
    struct timespec ts;
    ts.tv_sec = timeout_ms / 1000;
    ts.tv_nsec = (long)(timeout_ms % 1000) * 1000000L;
    for (;;) {
        int r = ppoll(&p, 1, timeout_ms < 0 ? NULL : &ts, &wait_mask);
        if (r > 0)
            return 0;
        if (r == 0)
            return -1; // timed out
        if (errno != EINTR) {
            end_with(1);
            return status;
        }
        if (stop_sig) {
            end_with(128 + stop_sig);
            return status;
        }
    }
}

// One byte of input: 0 and *c, -1 on a time-out, or the end status.
static int get_byte(unsigned char *c, int timeout_ms)
{
    if (status)
        return status;
    fflush(stdout);
    int w = wait_input(timeout_ms);
    if (w)
        return w;
    ssize_t n;
    do {
        n = read(0, c, 1);
    } while (n < 0 && errno == EINTR && !stop_sig);
    if (n == 1)
        return 0;
    if (n < 0 && stop_sig)
        end_with(128 + stop_sig);
    else
        end_with(1); // end of file, or a terminal that has gone
    return status;
}

void con_color(int bg)
{
    start();
    if (!out_tty)
        return;
    fputs(bg == 1 ? "\033[44m" : "\033[0m", stdout);
    colored = bg != 0;
}

void con_clear(void)
{
    start();
    if (out_tty)
        fputs("\033[2J\033[H", stdout);
}

void con_puts(const char *s)
{
    start();
    fputs(s, stdout);
}

void con_line(const char *s)
{
    start();
    fputs(s, stdout);
    fputc('\n', stdout);
}

void con_printf(const char *fmt, ...)
{
    start();
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stdout, fmt, ap);
    va_end(ap);
}

int con_getline(char *buf, int size)
{
    start();
    int len = 0;
    buf[0] = 0;
    for (;;) {
        unsigned char c;
        int st = get_byte(&c, -1);
        if (st) {
            // A last line without its line end still counts; the end is
            // reported by the next read.
            if (st == 1 && len > 0 && status == 1 && !stop_sig)
                break;
            return st;
        }
        if (c == '\n')
            break;
        if (len < size - 1)
            buf[len++] = (char)c;
    }
    if (len > 0 && buf[len - 1] == '\r')
        len--; // a line from a DOS-style script file
    buf[len] = 0;
    return 0;
}

// The rest of a key that sends several bytes: an escape sequence or a
// UTF-8 character. The bytes of one key arrive together.
static void rest_of_key(unsigned char first)
{
    const int gap_ms = 30;
    unsigned char c;
    if (first == 0x1B) {
        if (get_byte(&c, gap_ms))
            return;
        if (c == 'O') { // SS3: one more byte (F1-F4 on many terminals)
            get_byte(&c, gap_ms);
            return;
        }
        if (c != '[')
            return; // Alt + key
        do { // CSI: parameters and intermediates up to the final byte
            if (get_byte(&c, gap_ms))
                return;
        } while (c < 0x40 || c > 0x7E);
        return;
    }
    int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    while (more-- > 0 && get_byte(&c, gap_ms) == 0)
        ;
}

// The job-control key that c stands for while the keys are in force.
static int key_signal(const struct termios *t, unsigned char c)
{
    if (c == t->c_cc[VINTR])
        return SIGINT;
    if (c == t->c_cc[VQUIT])
        return SIGQUIT;
    if (c == t->c_cc[VSUSP])
        return SIGTSTP;
    return 0;
}

int con_key(void)
{
    start();
    unsigned char c;
    if (!in_tty)
        return get_byte(&c, -1);
    struct termios saved;
    if (tcgetattr(0, &saved) != 0)
        return get_byte(&c, -1);
    for (;;) {
        struct termios raw = saved;
        // ISIG off too, so that an interrupt key never leaves the terminal
        // in this mode; while the keys are in force it is acted on below.
        raw.c_lflag &= ~(ICANON | ECHO | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // Should the terminal refuse the mode, the key is read as it comes
        // (and the terminal acts on the job-control keys itself).
        int raw_on = tcsetattr(0, TCSANOW, &raw) == 0;
        int st = get_byte(&c, -1);
        if (st == 0)
            rest_of_key(c);
        // A terminal that has hung up takes no settings; the next read
        // reports the end.
        if (raw_on && tcsetattr(0, TCSANOW, &saved) != 0)
            raw_on = 0;
        int sig = st == 0 && raw_on && (saved.c_lflag & ISIG) ? key_signal(&saved, c) : 0;
        if (!sig)
            return st;
        // The key ends or suspends the process as the terminal would; the
        // shell gets its own colours back meanwhile.
        if (colored) {
            fputs("\033[0m", stdout);
            fflush(stdout);
        }
        raise(sig);
        if (colored) // resumed after a suspension
            fputs("\033[44m", stdout);
    }
}

int sys_stop(void)
{
    if (status)
        return status;
    sigset_t pending;
    if (sigpending(&pending) == 0) {
        if (sigismember(&pending, SIGTERM))
            end_with(128 + SIGTERM);
        else if (sigismember(&pending, SIGHUP))
            end_with(128 + SIGHUP);
    }
    if (!status && stop_sig)
        end_with(128 + stop_sig);
    return status;
}

void sys_exit(int st)
{
    start();
    if (colored)
        fputs("\033[0m", stdout); // never leave the shell blue
    fflush(stdout);
    exit(st);
}
