// SPDX-License-Identifier: GPL-2.0-or-later
// The platform boundary. The core (menu, image, timing, adapter, device)
// calls the functions declared here and nothing else that depends on the
// machine. Each platform (Linux, the simulator, DOS, and the tests' fakes)
// supplies them in its own files; which definition an executable gets is
// decided by what it links, one platform per executable. Nothing here
// returns an error unless its comment says so.
#ifndef CHIPBURN_PLATFORM_H
#define CHIPBURN_PLATFORM_H

#include "port.h"
#include "types.h"

// --- parallel ports ---------------------------------------------------------
// Opens this platform's parallel port n (1 or 2) into *p, ready to be
// driven once its clock has started: CB_OK, or why not (CB_PORT_*, with
// *e saying more; p stays closed). The port is held until port_close, or
// the end of the process.
int lpt_open(struct port *p, int n, struct port_error *e);
// The same for a port named in the platform's own way rather than by its
// number: on Linux the path of a device (any name with a '/'). CB_BAD_ARG
// when arg is no such name (its first digit 1 or 2 then names the port).
int lpt_open_named(struct port *p, const char *arg, struct port_error *e);

// --- console ----------------------------------------------------------------
// Status of a read: 0 while input goes on; otherwise the exit status with
// which the run must end (1: end of input, 128 + n: stop signal n). Once
// non-zero it stays so, and later reads return at once.
// Output reports no failure to the caller: what cannot be written is
// dropped, and the platform's exit says so (on Linux 3 in place of 0).
void con_color(int bg); // background for the clears that follow: 1 blue, 0 black
void con_clear(void);   // clears the screen (a terminal's) in that colour
void con_puts(const char *s); // no newline added
void con_line(const char *s); // s, then one newline
void con_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formatted text on the error stream, after what the output holds (so the
// two keep their order on one screen): errors and notices of the one-shot
// run. Not while output is held back (con_nowait).
void con_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// While on, console output never blocks: what the output does not take at
// once is kept, in a buffer of the console's own, and written when it is
// turned off again (then waiting for the output, as usual), so the screen
// ends up the same. The buffer holds everything one chip operation prints
// (32 KiB on Linux; V's list of 2048 mismatches is about 25.5 KB); text
// past it is dropped. A read made while it is on shows what is kept first,
// waiting for the output as the read waits for input. The menu turns it on
// around every chip operation: the adapter is away from idle only inside
// those. Where output never blocks (DOS) it does nothing.
void con_nowait(int on);
// 0 when standard output is not a terminal (a pipe, a file, a redirected
// DOS console); otherwise the terminal's width in columns (80 when it does
// not say). Output to a terminal may move the cursor back with '\r'.
int con_tty(void);
// Terminal only: s in place of the current line (carriage return first,
// the rest of the line cleared), shown at once; "" erases the line. The
// cursor stays on that line, after s.
void con_status(const char *s);
// Reads one line with echo into buf (NUL-terminated, line end not stored).
// The whole line is consumed; what does not fit into size - 1 characters is
// dropped.
int con_getline(char *buf, int size);
// Reads one key without echo and returns the status above (the key itself
// is not passed on: no caller needs it).
int con_key(void);
// The status above without reading: non-zero once input has ended or a stop
// has been requested.
int sys_stop(void);
// On a terminal, drops what was typed ahead and not read yet, so that only
// an answer given after a prompt counts; from a pipe or a file it drops
// nothing (a script's answers come ahead of their prompts).
void con_discard(void);

// --- clock ------------------------------------------------------------------
// Every port's tick clock counts ticks of the PC interval timer's input
// clock, TICK_HZ ticks a second (a tick is about 0.838 us); timing/ builds
// its waits on it.
enum { TICK_HZ = 1193182 };

// --- break keys -------------------------------------------------------------
// From disable_traps to enable_traps, Ctrl-C and Ctrl-Break (and on Linux
// Ctrl-\ and Ctrl-Z, and those signals sent by others) do nothing, so that
// a run is never stopped with the chip at programming voltage.
// enable_traps puts back exactly what disable_traps found, and changes
// nothing without it. Neither can fail in a way the core could act on.
void disable_traps(void);
void enable_traps(void);

// --- files ------------------------------------------------------------------
// Names as the user typed them. Handles are small non-negative numbers;
// -1 means failure, and file_errno then says why. Counts are in bytes.
int file_open(const char *name); // binary read
// Reads up to n bytes (until end of file); *got is the count. Returns 0, or
// -1 when a read error occurred (the stream's error indicator).
int file_read(int h, BYTE *buf, WORD n, WORD *got);
void file_close(int h);
// Binary write that never leaves a half-written target behind: the data go
// to a new file that replaces the target only at file_commit.
int file_create(const char *name);
WORD file_write(int h, const BYTE *buf, WORD n); // count written
int file_commit(int h);                            // 0 when all is on disk
// Opens name for writing at its end, made if it is not there: a record
// that grows (file_write, then file_commit puts it on disk and closes).
int file_append(const char *name);
// Standard input to read, standard output to write, as file handles
// (binary; file_commit or file_abort only closes the handle): for the file
// name "-" of a command line.
int file_stdin(void);
int file_stdout(void);
void file_abort(int h);                            // discard, target unchanged
// Why the last file call that failed did: an errno value (on DOS the
// system's error code), 0 when the platform does not say.
int file_errno(void);

// The local time now, as ISO 8601 with the zone's offset where the
// platform knows it ("2026-12-25T14:03:00+01:00"), into buf; 0, or -1 when
// there is no clock. size: at least TIME_TEXT.
enum { TIME_TEXT = 32 };
int sys_time(char *buf, int size);
// The text of an error number (file_errno, struct port_error), as the
// system says it.
const char *sys_strerror(int err);

// --- help -------------------------------------------------------------------
// This platform's part of the -h/--help text: whole lines, possibly none.
const char *sys_help(void);
// This platform's own spelling of the help switch besides -h and --help
// ("/?" on DOS), or 0.
const char *sys_help_alias(void);

// --- process ----------------------------------------------------------------
// Ends the run with status (0..255), once the console's output is written
// out and the screen's colours given back. Never returns.
[[noreturn]] void sys_exit(int status);

#endif
