// SPDX-License-Identifier: GPL-2.0-or-later
// A platform for tests: scripted keyboard, captured screen, a port log and
// a virtual clock that advances one tick per sample. Linked in place of the
// Linux console, ports and clock.
#ifndef CHIPBURN_TEST_FAKE_H
#define CHIPBURN_TEST_FAKE_H

#include "../../platform/port.h"
#include "../../platform/types.h"

#include <functional>
#include <string>
#include <vector>

namespace fake {

struct access {
    char rw;     // 'W' or 'R'
    WORD port;
    BYTE value;
    BIGINT tick; // virtual clock at the access
    size_t shown; // length of the screen text at the access
    bool held;    // made while the console held output back (con_nowait)
};

// --- the console (fake.cpp) ---
// Screen: text as written; "{CLS}" for a clear, "{BG1}"/"{BG0}" for the
// background, "{KEY}" where a key was read.
extern std::string screen;
extern std::string errors;     // what con_error wrote
extern std::string input;      // what the operator types, consumed in order
extern int tty_cols;           // what con_tty reports; 0: not a terminal
// Where each con_status call came: the screen's length and the tick
// clock's last sample (tcount) at the call.
struct status_write {
    size_t shown;
    BIGINT tick;
};
extern std::vector<status_write> statuses;
// The clock whose last sample a status write records: the test machine's
// (set by clear_machine), or a test's port's (its tcount).
extern const BIGINT *clock_sample;
// --- the test machine (fake_machine.cpp) ---
extern std::vector<access> log; // every port access
extern std::vector<std::string> calls; // tinit, tend, disable_traps, enable_traps
extern BIGINT ticks;           // the virtual clock
extern WORD lpt[3];            // port table: lpt[1], lpt[2]
extern int stop_status;        // what sys_stop reports (a pending signal)
extern int keys;               // key waits made
// con_nowait: output held back now. A call that does not change it, or an
// exit while it is on, is recorded in calls as a fault.
extern int held;
extern std::string held_text;  // what was written while output was held
// What a read of the data register returns; default 0xFF.
extern std::function<BYTE(WORD)> on_read;
// PROG pulse hooks: the log's length at each begin and end, with the ticks
// begin was given. pulse_end tells the short pulses whose hooks lay
// more than 131 ticks apart on the virtual clock.
struct pulse_hook {
    char what; // 'B' begin, 'E' end
    size_t at; // log.size() at the call
    BIGINT ticks;
};
extern std::vector<pulse_hook> pulses;

// The test machine's port at base (data register; control at base + 2),
// into *p: what lpt_open gives the program for lpt[n].
void open_port(struct port *p, WORD base);

// Back to a new run: the console always; the test machine when linked.
void clear();
void clear_machine() __attribute__((weak));

// Runs the program's main with these arguments; returns its exit status.
int run(const std::vector<std::string> &args);

// The screen as a terminal shows it: a carriage return goes back to the
// start of the line, "\033[K" clears the rest of it.
std::string rendered(const std::string &text);

// Writes in the log as "C0D D13 ..." (register and value), reads as "R".
std::string writes(size_t from = 0);

} // namespace fake

#endif
