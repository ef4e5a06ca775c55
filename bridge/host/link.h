// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's side of the bridge (Linux): the serial line to the bridge's
// firmware (bridge/protocol.h) and a queue of the adapter's accesses and
// waits on it.
//
// Every call queues its commands and returns without waiting for the
// board, but for the ones that need an answer: br_read (the byte),
// br_sync (the end of all that is queued) and br_replay (between chunks).
// The board does every wait itself, counted in its CPU cycles, so no timed
// step ever waits on the USB line: a slow PC only makes the time between
// two steps longer, never shorter. Waits are in ticks of the PC's tick
// clock (TICK_HZ, 1,193,182 a second) and become CPU cycles rounded up.
//
// Nothing here prints or exits. A call that fails returns a BR_E* result;
// the first failure stays (br_status says why) and every later call
// returns it without sending anything more.
//
// Plain procedural C++ over fixed buffers, like the core: no heap, no
// exceptions. State lives in struct br_link, owned by the caller.
#ifndef CHIPBURN_BRIDGE_LINK_H
#define CHIPBURN_BRIDGE_LINK_H

#include "../../platform/types.h"
#include "../protocol.h"

enum br_result {
    BR_OK = 0,
    BR_EOPEN,     // the device could not be opened (err)
    BR_EBUSY,     // another program has it open for itself (err)
    BR_ENOTTY,    // it is no serial device (err)
    BR_ESETUP,    // its line settings could not be made (err)
    BR_ENOHELLO,  // no bridge firmware answered in time
    BR_EVERSION,  // the firmware speaks another protocol version (version)
    BR_EIO,       // a read or write on the line failed (err)
    BR_EGONE,     // the device went away (unplugged)
    BR_ETIMEDOUT, // the firmware stopped answering
    BR_EPROTO,    // an answer that makes no sense: a byte lost on the line
    BR_EFAULT,    // the firmware stopped with a fault (fault, what)
    BR_EINVAL,    // a request the bridge cannot carry out (nothing sent)
    BR_STOPPED    // br_replay: its step asked to stop (not sticky)
};

struct br_status {
    int result;  // the first failure, BR_OK while there is none
    int err;     // its errno, where one says why
    int version; // BR_EVERSION: the firmware's protocol version
    int fault;   // BR_EFAULT: BR_F_* ...
    int what;    // ... and the command byte it concerns
};

// One step of a byte's sequence (br_template).
enum br_op {
    BR_S_DATA,    // value to the data register
    BR_S_DATA_IN, // the run's next byte of br_replay's in[] to the data register
    BR_S_CONTROL, // value to the control register
    BR_S_WAIT,    // ticks before the next step's access
    BR_S_PULSE,   // control to value, then exactly ticks later to value2
    BR_S_READ     // the data register into the run's next byte of out[]
};

struct br_step {
    int op; // BR_S_*
    BYTE value, value2;
    BIGINT ticks;
};

enum {
    BR_OUT_MAX = 512,   // bytes composed and not yet written
    BR_IN_MAX = 512,    // bytes read and not yet taken apart
    BR_EXPECT_MAX = 64, // answers awaited at once
    // br_replay sends its runs in chunks, one SYNC after each: this many
    // runs when the template writes bytes of in[] (16 bytes of P are 70 ms),
    // else up to this many (but at most 255 bytes read a chunk) ...
    BR_CHUNK_WRITE = 16,
    BR_CHUNK_READ = 64,
    // ... and keeps at most this many chunks queued on the board: enough
    // to cover the USB line's latency, few enough that a stop is soon.
    BR_AHEAD = 4,
    // Waiting for an answer: the time of the work queued before it, and
    // this much more.
    BR_SLACK_MS = 2000,
    // After the first hello was not seen within open's time: one HELLO
    // query, and this long for its answer.
    BR_QUERY_MS = 1000,
    // What open waits for the hello by default: a board resets when its
    // port opens, and its bootloader takes a second or two.
    BR_HELLO_MS = 3000
};

// After a chunk of a replay: done runs have been finished by the board,
// and out holds their bytes. Non-zero asks to stop. It is called from
// within the link (br_replay, and the calls after it that wait for
// answers, br_sync among them) and must not call the link itself.
typedef int (*br_progress)(void *ctx, long done);

// An answer awaited, in the order of the commands that ask for it.
struct br_expect {
    BYTE type;    // BR_R_SYNC or BR_R_DATA
    BYTE seq;     // SYNC: its number
    WORD n;       // DATA: the bytes of the frame
    BYTE *dst;    // DATA: where they go, or 0
    long runs;    // SYNC after a chunk of br_replay: the runs done then; else -1
    unsigned long long cycles; // the work queued up to its command, in cycles
    unsigned long consumed;    // the bytes composed up to its command: all
                               // taken by the board once it is answered
};

struct br_link {
    int fd; // -1: closed
    struct br_status st;
    // from the hello
    int version;
    WORD room;         // the firmware's receive buffer
    unsigned long khz; // its CPU clock
    BYTE control;      // the control register as last queued
    // out: composed, not yet written; counts since open
    BYTE out[BR_OUT_MAX];
    int nout;
    unsigned long composed; // bytes composed
    unsigned long consumed; // bytes the firmware is known to have taken
    int since_sync;         // bytes composed since the last SYNC
    BYTE seq;               // the next SYNC's number
    unsigned long long pending; // ticks of waits not yet sent
    unsigned long long cycles;    // work composed so far, in cycles
    unsigned long long confirmed; // work the firmware is known to have done
    // answers awaited: a ring
    struct br_expect expect[BR_EXPECT_MAX];
    int head, count;
    unsigned long answered; // answers taken so far
    // br_replay: its runs done (from its SYNCs) of n, its step, whether it
    // asked to stop, and the answer that ends it
    long runs, replay_n;
    br_progress step;
    void *step_ctx;
    int stop;
    unsigned long replay_end;
    // in: read, not yet taken apart
    BYTE in[BR_IN_MAX];
    int nin;
    // the template
    int tpl_ins, tpl_reads;     // its DATA_IN and READ steps
    unsigned long long tpl_cycles; // one run's waits and pulses
    BYTE tpl_control;           // the control register a run leaves
    int tpl_defined;
};

// Whether a port name names a serial device: "serial:PATH", or a path
// under /dev that starts with ttyUSB or ttyACM (the USB serial drivers
// that Arduino boards come up with).
int br_is_serial(const char *name);

// Opens the serial device of name (a path, or "serial:" and a path),
// 115200 baud, raw, for this program alone; resets the board (its DTR,
// where the device has one) and waits up to hello_ms (0: BR_HELLO_MS) for
// the firmware's hello, then once more after a query. Drives nothing.
// BR_OK, or a failure in br_status; br_close follows either way.
int br_open(struct br_link *b, const char *name, int hello_ms);
// Closes the line; what is still queued is not sent. Safe when closed.
void br_close(struct br_link *b);
const struct br_status *br_state(const struct br_link *b); // why it failed

// The accesses, in order. br_pulse: a and b must keep the data lines'
// direction (control bit 5) as it is; its ticks become at least
// BR_PULSE_MIN cycles, exact up to BR_PULSE_EXACT, at least above.
int br_data(struct br_link *b, BYTE value);
int br_control(struct br_link *b, BYTE value);
int br_wait(struct br_link *b, BIGINT ticks);
int br_pulse(struct br_link *b, BYTE a, BYTE bvalue, BIGINT ticks);
// Reads the data register: waits for the byte.
int br_read(struct br_link *b, BYTE *value);
// Waits until the board has run everything queued, its last waits too.
int br_sync(struct br_link *b);

// One byte's sequence, kept on the board for br_replay (at most
// BR_TEMPLATE_MAX bytes of commands). It must leave the data lines'
// direction as it finds it, so that every run sees the same.
int br_template(struct br_link *b, const struct br_step *s, int n);

// Queues the template's runs n times: in holds the bytes of its DATA_IN
// steps (n times as many as it has), out takes the bytes of its READ steps
// (the same), or is 0. The runs go in chunks, at most BR_AHEAD of them on
// the board at once, a SYNC after each; step (or 0) is called as each
// chunk finishes. Returns once every run is queued (*done, or 0, says how
// many): the caller queues what follows at once, and the board goes on
// without a pause; out, step and ctx stay in use until the runs have
// finished (br_sync waits for that). A stop sends no more runs and
// returns BR_STOPPED, *done the runs queued, all of which will run.
int br_replay(struct br_link *b, const BYTE *in, BYTE *out, long n, br_progress step, void *ctx,
              long *done);

// Ticks as the board's CPU cycles, rounded up: what a wait of ticks
// becomes.
unsigned long long br_cycles(const struct br_link *b, BIGINT ticks);

#endif
