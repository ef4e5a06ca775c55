// SPDX-License-Identifier: GPL-2.0-or-later
// Console output on Linux: a terminal, a pipe, a socket or a file.
//
// On a terminal: blue is SGR 44, a clear is erase-display and cursor home,
// background 0 puts the terminal's own colours back (SGR 0). When stdout is
// not a terminal no control sequence is written, so scripted runs give
// clean text.
//
// The text goes through a buffer of the console's own, written out at each
// line end and before every read, as a line-buffered stream would. Usually
// a write waits until the output takes it all. With con_nowait on (during a
// chip operation) it takes only what the output takes at once, through a
// way of writing that cannot block and changes nothing that another process
// shares: a second, non-blocking open of the same terminal or pipe
// (/proc/self/fd/1, or /dev/tty for the controlling terminal that this user
// may not open by its name, as under sudo -u or setpriv), send with
// MSG_DONTWAIT on a socket, or, where no second open is to be had, a write
// of a small part only once poll says the output takes some. The status
// flags of standard output, which the shell shares, are never changed.
// Files and devices such as /dev/null are written as they
// are: they do not hold writes back.
//
// A write that fails (EPIPE, ENOSPC, EBADF, EIO, ...) ends all output: the
// run leaves at its next safe point, and its exit status becomes
// EXIT_OUTPUT.
#include "../platform.h"
#include "linux.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The longest text of one chip operation is V's full list of 2048
// mismatches: 2048 entries of 12 characters, 342 line ends, 16 key
// prompts and 17 clears, about 25.5 KB. Past the buffer, text is dropped.
enum { OUT_SIZE = 32768 };

enum { BY_WRITE, BY_REOPEN, BY_SEND, BY_POLL };

// What one write takes at most after poll has said that the output takes
// some: a pipe takes PIPE_BUF bytes then, a terminal at least some room.
enum { POLL_PIPE = PIPE_BUF, POLL_TTY = 64 };

static char held[OUT_SIZE];
static size_t held_len;
static int nowait;
static int failed;
static int out_tty;
static int colored; // a colour sequence has been written
static int method = BY_WRITE;
static int nb_fd = -1;

// A second open of standard output (st), non-blocking: -1 if none is had.
static int reopen_output(const struct stat *st)
{
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || !out_tty)
        return fd;
    fd = open("/dev/tty", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat t;
    if (fd >= 0 && (fstat(fd, &t) != 0 || !S_ISCHR(t.st_mode) || t.st_rdev != st->st_rdev)) {
        close(fd); // another terminal than the output: nothing written to it
        fd = -1;
    }
    return fd;
}

void out_start(void)
{
    out_tty = isatty(1);
    struct stat st;
    if (fstat(1, &st) != 0)
        return; // the first write reports it
    if (S_ISSOCK(st.st_mode)) {
        method = BY_SEND;
    } else if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && out_tty)) {
        nb_fd = reopen_output(&st);
        method = nb_fd >= 0 ? BY_REOPEN : BY_POLL;
    }
}

// One write that never waits: the count taken, or -1 with errno (EAGAIN:
// nothing taken now). Async-signal-safe.
static ssize_t try_write(const char *p, size_t n)
{
    switch (method) {
    case BY_REOPEN:
        return write(nb_fd, p, n);
    case BY_SEND:
        return send(1, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    case BY_POLL: {
        struct pollfd q;
        q.fd = 1;
        q.events = POLLOUT;
        q.revents = 0;
        int r = poll(&q, 1, 0);
        if (r < 0)
            return -1;
        if (r == 0) {
            errno = EAGAIN;
            return -1;
        }
        // Ready, or an error that the write reports at once.
        size_t most = out_tty ? POLL_TTY : POLL_PIPE;
        return write(1, p, n < most ? n : most);
    }
    default:
        return write(1, p, n);
    }
}

static void fail(void)
{
    failed = 1;
    held_len = 0;
    con_end(EXIT_OUTPUT);
}

// Writes what is held as far as the output takes it now; 0 once nothing is
// held any more.
static int push(void)
{
    size_t done = 0;
    while (done < held_len && !failed) {
        ssize_t w = try_write(held + done, held_len - done);
        if (w > 0) {
            done += (size_t)w;
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            fail(); // an error, or an output that takes nothing
        }
    }
    if (failed)
        return 0;
    memmove(held, held + done, held_len - done);
    held_len -= done;
    return held_len > 0;
}

void out_flush(void)
{
    while (push()) {
        struct pollfd p;
        p.fd = method == BY_REOPEN ? nb_fd : 1;
        p.events = POLLOUT;
        p.revents = 0;
        int r = sig_wait(&p, 1);
        if (r > 0)
            con_end(r); // the stop ends the run once the text is out
        else if (r < 0)
            fail();
        // An error or a hang-up shows in the next write.
    }
}

// Room for n more bytes, as the mode allows: 0 when there is none.
static int room(size_t n)
{
    if (held_len + n <= OUT_SIZE)
        return 1;
    if (nowait)
        push();
    else
        out_flush();
    return held_len + n <= OUT_SIZE;
}

static void add(const char *s, size_t n)
{
    while (n > 0 && !failed) {
        size_t free_now = OUT_SIZE - held_len;
        if (free_now == 0) {
            if (!room(1))
                return; // dropped: the output takes nothing now
            continue;
        }
        size_t k = n < free_now ? n : free_now;
        memcpy(held + held_len, s, k);
        held_len += k;
        s += k;
        n -= k;
    }
}

void out_send(void)
{
    if (nowait)
        push();
    else
        out_flush();
}

// After a text: a line end sends what is held.
static void sent(const char *s)
{
    if (strchr(s, '\n'))
        out_send();
}

void out_restore(void)
{
    if (colored && try_write("\033[0m", 4) != 4) {
        // Nothing more can be done for a process that is dying.
    }
}

void out_recolor(void)
{
    if (colored && try_write("\033[44m", 5) != 5) {
        // The next text is written all the same, in the terminal's colours.
    }
}

void out_last(void)
{
    if (colored)
        add("\033[0m", 4);
    colored = 0;
    push();
}

void out_now(const char *s)
{
    add(s, strlen(s));
    out_flush();
}

int out_colored(void)
{
    return colored;
}

int out_failed(void)
{
    return failed;
}

void con_nowait(int on)
{
    con_start();
    nowait = on;
    sig_hold_jobs(on); // a chip operation is never stopped by the terminal
    if (!on)
        out_flush();
}

void con_color(int bg)
{
    con_start();
    if (!out_tty)
        return;
    add(bg == 1 ? "\033[44m" : "\033[0m", bg == 1 ? 5 : 4);
    colored = bg != 0;
}

void con_clear(void)
{
    con_start();
    if (out_tty)
        add("\033[2J\033[H", 7);
}

void con_puts(const char *s)
{
    con_start();
    add(s, strlen(s));
    sent(s);
}

void con_line(const char *s)
{
    con_start();
    add(s, strlen(s));
    add("\n", 1);
    sent("\n");
}

void con_printf(const char *fmt, ...)
{
    con_start();
    va_list ap, aq;
    va_start(ap, fmt);
    va_copy(aq, ap);
    int n = vsnprintf(NULL, 0, fmt, aq);
    va_end(aq);
    if (n > 0 && room((size_t)n + 1)) {
        vsnprintf(held + held_len, (size_t)n + 1, fmt, ap);
        held_len += (size_t)n;
        sent(held + held_len - n);
    }
    va_end(ap);
}
