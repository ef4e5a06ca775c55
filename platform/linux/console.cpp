// SPDX-License-Identifier: GPL-2.0-or-later
// Console input on Linux, and the end of a run.
//
// Input is read in blocks; what one read brings and the caller does not
// take stays for the next read. Before each read a stop signal that has
// come ends the read, so that every wait ends within one read however the
// input keeps coming (see process.cpp for the signals).
//
// A line read uses the terminal's canonical mode with echo; should the
// terminal have either off (as a program that crashed may leave it), they
// are turned on for the read, and what was there is put back after it. A
// key wait turns canonical mode, echo and ISIG off for just its read. A key
// is what one read burst brings that forms one key: an escape sequence, one
// UTF-8 character, or one byte (an invalid UTF-8 lead byte is a key by
// itself); keys typed ahead after it stay for the following reads. Off a
// terminal a key is one byte.
#include "../platform.h"
#include "line.h"
#include "linux.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static int started;
static int in_tty;
static int status; // sticky end status, see platform.h
static struct termios initial; // the terminal as found at start
static int have_initial;

static unsigned char inbuf[16384];
static size_t in_pos, in_len;
static int in_raw;   // what is held was read with ISIG off
static int raw_read; // the read about to be made is one

void con_start(void)
{
    if (started)
        return;
    started = 1;
    in_tty = isatty(0);
    have_initial = in_tty && tcgetattr(0, &initial) == 0;
    sig_start();
    out_start();
}

void con_end(int st)
{
    if (!status)
        status = st;
}

static int same(const struct termios *a, const struct termios *b)
{
    return a->c_iflag == b->c_iflag && a->c_oflag == b->c_oflag &&
           a->c_cflag == b->c_cflag && a->c_lflag == b->c_lflag &&
           memcmp(a->c_cc, b->c_cc, sizeof a->c_cc) == 0 &&
           cfgetispeed(a) == cfgetispeed(b) && cfgetospeed(a) == cfgetospeed(b);
}

void tty_restore(void)
{
    struct termios now;
    // Compared first: a program that never changed the terminal does not
    // touch it (from the background that would stop the process).
    if (!have_initial || tcgetattr(0, &now) != 0 || same(&now, &initial))
        return;
    if (tcsetattr(0, TCSANOW, &initial) != 0) {
        // A terminal that has gone takes no settings.
    }
}

// Makes input available: 0 with at least one byte held, or the end status.
// What was written stands before anything is read, even input that came
// earlier: what the program does next (a file that makes it wait, a long
// command) must not keep its prompt from the screen or the pipe.
static int fill(void)
{
    out_flush();
    while (in_pos == in_len) {
        if (status)
            return status;
        int st = sig_stop();
        if (st) {
            con_end(st);
            continue;
        }
        out_flush(); // the text stands before the wait
        if (status)
            continue;
        struct pollfd p;
        p.fd = 0;
        p.events = POLLIN;
        p.revents = 0;
        st = sig_wait(&p, 1);
        if (st) {
            con_end(st > 0 ? st : 1);
            continue;
        }
        ssize_t n = read(0, inbuf, sizeof inbuf);
        if (n > 0) {
            in_pos = 0;
            in_len = (size_t)n;
            in_raw = raw_read;
            return 0;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        con_end(1); // end of file, or a terminal that has gone
    }
    return 0;
}

// Canonical mode and echo on for a line read, if the terminal has either
// off; 1 when *saved is to be put back.
static int line_mode(struct termios *saved)
{
    if (!in_tty || tcgetattr(0, saved) != 0)
        return 0;
    if ((saved->c_lflag & (ICANON | ECHO)) == (ICANON | ECHO))
        return 0;
    struct termios t = *saved;
    if (!(t.c_lflag & ICANON))
        t.c_iflag |= ICRNL; // Enter must end the line
    t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK;
    return tcsetattr(0, TCSANOW, &t) == 0;
}

static int console_line(char *buf, int size);
static int console_key(void);

// A read is a wait: a run in the background stops there as usual, even in
// the one wait inside a chip operation (SIGTTIN and SIGTTOU let through,
// process.cpp), and it is where the break keys' terminal settings that a
// run in the background left for later are made (traps.cpp).
int con_getline(char *buf, int size)
{
    con_start();
    buf[0] = 0;
    if (status)
        return status;
    int held = sig_jobs_held();
    sig_hold_jobs(0);
    traps_tty();
    int st = console_line(buf, size);
    sig_hold_jobs(held);
    return st;
}

int con_key(void)
{
    con_start();
    if (status)
        return status;
    int held = sig_jobs_held();
    sig_hold_jobs(0);
    traps_tty();
    int st = console_key();
    sig_hold_jobs(held);
    return st;
}

static int console_line(char *buf, int size)
{
    struct termios saved;
    int changed = line_mode(&saved);
    raw_read = 0;
    struct line_in line;
    line_begin(&line, buf, size);
    int st;
    for (;;) {
        st = fill();
        if (st)
            break;
        int ended;
        in_pos += line_take(&line, inbuf + in_pos, in_len - in_pos, &ended);
        if (ended)
            break;
    }
    // A terminal that has hung up takes no settings; the next read reports
    // the end.
    if (changed && tcsetattr(0, TCSANOW, &saved) != 0)
        con_end(1);
    // A last line without its line end still counts; the end is reported by
    // the next read.
    if (st && !(st == 1 && line.len > 0)) {
        buf[0] = 0;
        return st;
    }
    line_end(&line);
    return 0;
}

// The length of the key at p, of the n bytes that arrived together.
static size_t key_len(const unsigned char *p, size_t n)
{
    if (p[0] == 0x1B) {
        if (n < 2)
            return 1;
        if (p[1] == '[') { // CSI: parameters, intermediates, a final byte
            size_t i = 2;
            while (i < n && p[i] >= 0x20 && p[i] <= 0x3F)
                i++;
            return i < n && p[i] >= 0x40 && p[i] <= 0x7E ? i + 1 : i;
        }
        if (p[1] == 'O') // SS3 (F1-F4 on many terminals)
            return n > 2 && p[2] >= 0x40 && p[2] <= 0x7E ? 3 : 2;
        return p[1] >= 0x20 && p[1] < 0x7F ? 2 : 1; // Alt + key, or Esc alone
    }
    unsigned char c = p[0];
    int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    size_t i = 1;
    while (more-- > 0 && i < n && (p[i] & 0xC0) == 0x80)
        i++;
    return i;
}

static int is_char(cc_t set, unsigned char c)
{
    return set != _POSIX_VDISABLE && set == c;
}

// The job-control key that c stands for while the keys are in force.
static int key_signal(const struct termios *t, unsigned char c)
{
    if (is_char(t->c_cc[VINTR], c))
        return SIGINT;
    if (is_char(t->c_cc[VQUIT], c))
        return SIGQUIT;
    if (is_char(t->c_cc[VSUSP], c))
        return SIGTSTP;
    return 0;
}

// The key's signal, as the terminal would have sent it: SIGINT and SIGQUIT
// end the process (unless ignored), SIGTSTP suspends it; the shell gets
// its own colours back meanwhile.
static void act(int sig)
{
    if (sig == SIGTSTP) {
        sig_suspend();
        return;
    }
    if (out_colored())
        out_now("\033[0m");
    raise(sig);
    int st = sig_stop(); // a caught signal, now pending, ends the process here
    if (st)
        con_end(st);
    if (out_colored()) // resumed after a suspension
        out_now("\033[44m");
}

static int console_key(void)
{
    struct termios saved;
    if (!in_tty || tcgetattr(0, &saved) != 0) {
        raw_read = 0;
        int st = fill();
        if (!st)
            in_pos += in_tty ? key_len(inbuf + in_pos, in_len - in_pos) : 1;
        return st;
    }
    for (;;) {
        int raw_on = 0;
        if (in_pos == in_len) {
            struct termios raw = saved;
            // ISIG off too, so that an interrupt key never leaves the
            // terminal in this mode; while the keys are in force it is
            // acted on below. Should the terminal refuse the mode, the key
            // is read as it comes.
            raw.c_lflag &= ~(ICANON | ECHO | ISIG);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            raw_on = tcsetattr(0, TCSANOW, &raw) == 0;
        }
        raw_read = raw_on;
        int st = fill();
        if (raw_on && tcsetattr(0, TCSANOW, &saved) != 0)
            con_end(1); // a terminal that has hung up: the end
        if (st)
            return st;
        unsigned char c = inbuf[in_pos];
        size_t n = key_len(inbuf + in_pos, in_len - in_pos);
        in_pos += n;
        int sig = n == 1 && in_raw && (saved.c_lflag & ISIG) ? key_signal(&saved, c) : 0;
        if (!sig)
            return 0;
        act(sig);
        if (status)
            return status;
    }
}

int sys_stop(void)
{
    con_start();
    if (status)
        return status;
    int st = sig_stop();
    if (st)
        con_end(st);
    return status;
}

void sys_exit(int st)
{
    con_start();
    if (out_colored())
        con_color(0); // never leave the shell blue
    out_flush();
    if (out_failed() && st == 0)
        st = EXIT_OUTPUT;
    // A terminal that hangs up fails the output before its SIGHUP comes,
    // which is then the cause (while P runs to its end, both happen).
    if (st == EXIT_OUTPUT && sig_hangup())
        st = 128 + SIGHUP;
    exit(st);
}

void con_discard(void)
{
    con_start();
    if (!in_tty)
        return;
    in_pos = in_len; // what was read ahead
    if (tcflush(0, TCIFLUSH) != 0) {
        // A terminal that has gone: the next read reports the end.
    }
}
