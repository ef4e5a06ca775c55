// SPDX-License-Identifier: GPL-2.0-or-later
// The console under DOS.
//
// Output goes to standard output (handle 1) through INT 21h function 40h,
// each newline as CR LF, so it can be redirected to a file. Colour and
// clear act on the screen through INT 10h: a clear fills the whole text
// screen with blanks in the chosen background and the foreground that the
// screen had when the program started, and puts the cursor home.
//
// Input: when standard input is the console, a key is read without echo
// through INT 21h function 08h (an extended key sends 0 and then its scan
// code, both taken as one key), and a line is read key by key with echo, up
// to Enter. A line keeps what was typed, control characters included, as a
// line read on a terminal does: Backspace takes back the last character, a
// tab is echoed as blanks to the next tab stop, any other control character
// as ^ and a letter (Esc as ^[); an extended key is kept as one Esc, the
// character with which a terminal begins such a key. When standard input is
// redirected from a file, both read bytes through function 3Fh without echo:
// a key is one byte, a line ends at LF (a CR before it is dropped), and the
// end of the file or a Ctrl-Z is the end of input (status 1).
#include "dos.h"
#include "../platform.h"

#include <stdarg.h>

enum {
    OUTBUF = 128,
    KEY_CR = 0x0D,
    KEY_BS = 0x08,
    KEY_TAB = 0x09,
    KEY_ESC = 0x1B,
    KEY_DEL = 0x7F,
    TAB_STOP = 8,
    KEY_EOF = 0x1A // Ctrl-Z: end of a DOS text file
};

enum { IN_UNKNOWN, IN_CONSOLE, IN_FILE };

static int status;   // sticky end status, see platform.h
static int in_mode;
static int fg = -1;  // foreground of the screen at start, 0..15
static int bg = 0;

// --- output ----------------------------------------------------------------

static char outbuf[OUTBUF];
static WORD outlen;
static unsigned column; // of the output, modulo the tab stops: for the echo
static WORD out_handle = STDOUT; // STDERR while con_error writes

static void flush(void)
{
    if (outlen)
        dos_write(out_handle, outbuf, outlen);
    outlen = 0;
}

static void put_raw(char c)
{
    if (outlen == OUTBUF)
        flush();
    outbuf[outlen++] = c;
    if (c == '\r' || c == '\n')
        column = 0;
    else if (c == '\b')
        column = column ? column - 1 : TAB_STOP - 1;
    else if (c == '\t')
        column = 0; // the next stop
    else
        column = (column + 1) % TAB_STOP;
}

static void put(char c)
{
    if (c == '\n')
        put_raw('\r');
    put_raw(c);
}

static void put_str(const char *s)
{
    while (*s)
        put(*s++);
}

// An unsigned number in base 16 or 10, at least digits digits.
static void put_num(uint32_t v, unsigned base, int digits, int upper)
{
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = set[v % base];
        v /= base;
    } while (v);
    while (n < digits && n < (int)sizeof tmp)
        tmp[n++] = '0';
    while (n)
        put(tmp[--n]);
}

void con_puts(const char *s)
{
    put_str(s);
    flush();
}

void con_line(const char *s)
{
    put_str(s);
    put('\n');
    flush();
}

// The directives the program uses: %X, %x, %u, %d, %s, %c and %%, each
// with an optional precision (".4": at least 4 digits).
static void format(const char *fmt, va_list ap)
{
    for (; *fmt; fmt++) {
        if (*fmt != '%') {
            put(*fmt);
            continue;
        }
        fmt++;
        int digits = 1;
        if (*fmt == '.') {
            digits = 0;
            while (fmt[1] >= '0' && fmt[1] <= '9')
                digits = digits * 10 + (*++fmt - '0');
            fmt++;
        }
        switch (*fmt) {
        case 'X':
        case 'x':
            put_num(va_arg(ap, unsigned), 16, digits, *fmt == 'X');
            break;
        case 'u':
            put_num(va_arg(ap, unsigned), 10, digits, 1);
            break;
        case 'd': {
            int v = va_arg(ap, int);
            if (v < 0)
                put('-');
            put_num(v < 0 ? 0u - (unsigned)v : (unsigned)v, 10, digits, 1);
            break;
        }
        case 's':
            put_str(va_arg(ap, const char *));
            break;
        case 'c':
            put((char)va_arg(ap, int));
            break;
        case '%':
            put('%');
            break;
        default: // unknown: shown as written
            put('%');
            if (!*fmt) {
                fmt--;
                break;
            }
            put(*fmt);
            break;
        }
    }
    flush();
}

void con_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    format(fmt, ap);
    va_end(ap);
}

// Handle 2 is the console under DOS whatever standard output is
// redirected to, so errors are seen when a batch file keeps the output.
void con_error(const char *fmt, ...)
{
    flush();
    out_handle = STDERR;
    va_list ap;
    va_start(ap, fmt);
    format(fmt, ap);
    va_end(ap);
    out_handle = STDOUT;
}

// --- screen ----------------------------------------------------------------

enum {
    BIOS_SEG = 0x0040,
    BIOS_COLS = 0x004A, // word: columns of the text screen
    BIOS_PAGE = 0x0062, // byte: active display page
    BIOS_ROWS = 0x0084  // byte: rows - 1 (EGA and later; 0 before)
};

static void read_foreground(void)
{
    if (fg >= 0)
        return;
    BYTE page = peekb(BIOS_SEG, BIOS_PAGE);
    WORD cell = int10(0x0800, (WORD)(page << 8), 0, 0); // AH = attribute
    fg = (cell >> 8) & 0x0F;
}

void con_color(int b)
{
    read_foreground();
    bg = b & 0x0F;
}

void con_clear(void)
{
    flush();
    read_foreground();
    BYTE page = peekb(BIOS_SEG, BIOS_PAGE);
    WORD cols = peekw(BIOS_SEG, BIOS_COLS);
    BYTE rows = peekb(BIOS_SEG, BIOS_ROWS);
    if (rows == 0)
        rows = 24;
    if (cols == 0 || cols > 256)
        cols = 80;
    BYTE attr = (BYTE)((bg << 4) | fg);
    int10(0x0600, (WORD)(attr << 8), 0, (WORD)((rows << 8) | (cols - 1)));
    int10(0x0200, (WORD)(page << 8), 0, 0);
    column = 0;
}

// --- input -----------------------------------------------------------------

static void end_input(void)
{
    if (!status)
        status = 1;
}

static void find_input(void)
{
    if (in_mode != IN_UNKNOWN)
        return;
    struct dosregs r = { 0x4400, STDIN, 0, 0 }; // IOCTL: device information
    in_mode = IN_FILE;
    if (!int21(&r) && (r.dx & 0x80) && (r.dx & 0x01))
        in_mode = IN_CONSOLE; // a device, and it is the console input
}

// One byte from a redirected standard input: 0, or the end status.
static int file_byte(BYTE *c)
{
    if (status)
        return status;
    struct dosregs r = { 0x3F00, STDIN, 1, near(c) };
    if (int21(&r) || r.ax != 1 || *c == KEY_EOF) {
        end_input();
        return status;
    }
    return 0;
}

// One key from the console without echo; an extended key's scan code is
// stored in *scan, else *scan is 0.
static BYTE console_key(BYTE *scan)
{
    struct dosregs r = { 0x0800, 0, 0, 0 };
    int21(&r);
    BYTE c = (BYTE)r.ax;
    *scan = 0;
    if (c == 0) {
        struct dosregs s = { 0x0800, 0, 0, 0 };
        int21(&s);
        *scan = (BYTE)s.ax;
    }
    return c;
}

int con_key(void)
{
    flush();
    find_input();
    if (status)
        return status;
    if (in_mode == IN_FILE) {
        BYTE c;
        return file_byte(&c);
    }
    for (;;) {
        BYTE scan;
        BYTE c = console_key(&scan);
        if (c != 0 || scan != 0)
            return 0;
        // 0, 0: the mark that the BIOS leaves for Ctrl-Break, no key.
    }
}

static int file_line(char *buf, int size)
{
    int len = 0;
    for (;;) {
        BYTE c;
        int st = file_byte(&c);
        if (st) {
            // A last line without its line end still counts; the end is
            // reported by the next read.
            if (len > 0)
                break;
            return st;
        }
        if (c == '\n')
            break;
        if (len < size - 1)
            buf[len++] = (char)c;
    }
    if (len > 0 && buf[len - 1] == '\r')
        len--;
    buf[len] = 0;
    return 0;
}

static void echo(const char *s)
{
    put_str(s);
    flush();
}

static int is_control(BYTE c)
{
    return c < 0x20 || c == KEY_DEL;
}

// The columns that the echo of c takes when it begins in column col.
static unsigned echo_width(BYTE c, unsigned col)
{
    if (c == KEY_TAB)
        return TAB_STOP - col % TAB_STOP;
    return is_control(c) ? 2 : 1;
}

static void echo_key(BYTE c, unsigned col)
{
    char e[TAB_STOP + 1];
    unsigned n = 0;
    if (c == KEY_TAB) {
        while (n < echo_width(c, col))
            e[n++] = ' ';
    } else if (is_control(c)) {
        e[n++] = '^';
        e[n++] = (char)(c ^ 0x40);
    } else {
        e[n++] = (char)c;
    }
    e[n] = 0;
    echo(e);
}

// Takes back the last of the len characters of buf, typed from column
// start: as many columns as its echo took.
static void erase_last(const char *buf, int len, unsigned start)
{
    unsigned col = start;
    for (int i = 0; i < len - 1; i++)
        col += echo_width((BYTE)buf[i], col);
    for (unsigned n = echo_width((BYTE)buf[len - 1], col); n > 0; n--)
        echo("\b \b");
}

static int console_line(char *buf, int size)
{
    unsigned start = column;
    int len = 0;
    for (;;) {
        BYTE scan;
        BYTE c = console_key(&scan);
        if (c == KEY_CR)
            break;
        if (c == KEY_BS) {
            if (len > 0) {
                erase_last(buf, len, start);
                len--;
            }
            continue;
        }
        if (c == 0) {
            if (scan == 0)
                continue; // the mark that the BIOS leaves for Ctrl-Break
            c = KEY_ESC;  // an extended key: never text, never a command
        }
        if (len < size - 1) {
            buf[len++] = (char)c;
            echo_key(c, column);
        }
    }
    echo("\n");
    buf[len] = 0;
    return 0;
}

int con_getline(char *buf, int size)
{
    flush();
    find_input();
    buf[0] = 0;
    if (status)
        return status;
    if (in_mode == IN_FILE)
        return file_line(buf, size);
    return console_line(buf, size);
}

void con_nowait(int) {} // DOS console output never blocks: nothing to hold back

// The keyboard's buffer emptied (INT 21h 0Ch with no function after it);
// redirected input keeps what it holds.
void con_discard(void)
{
    find_input();
    if (in_mode != IN_CONSOLE)
        return;
    struct dosregs r = { 0x0C00, 0, 0, 0 };
    int21(&r);
}

int sys_stop(void)
{
    return status;
}

void sys_exit(int st)
{
    flush();
    struct dosregs r = { (WORD)(0x4C00 | (st & 0xFF)), 0, 0, 0 };
    int21(&r);
    for (;;)
        ; // not reached: DOS does not return from function 4Ch
}
