// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's side of the bridge: the serial line, the window of bytes the
// board can take, the answers in the order they come.
#include "link.h"
#include "../../platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// Turns port accesses, waits and pulses into command bytes for the board and matches its answers
// to them. An access first sends the waits queued before it, then make_room, put and, where an
// answer is due, expect; write_out sends the bytes, and await reads frames until the wanted answer
// is popped. composed and consumed bound the bytes in flight; cycles and confirmed bound how long
// an answer may take. The first failure is kept in st and ends the calls after it. br_open comes
// first, and br_template before br_replay.
static const char SERIAL_PREFIX[] = "serial:";

int br_is_serial(const char *name)
{
    if (strncmp(name, SERIAL_PREFIX, sizeof SERIAL_PREFIX - 1) == 0)
        return 1;
    return strncmp(name, "/dev/ttyUSB", 11) == 0 || strncmp(name, "/dev/ttyACM", 11) == 0;
}

// Keeps the first failure only, so a timeout after a lost device still reports the loss. The
// result returned is the kept one, which may differ from the one passed in. Refused arguments
// (BR_EINVAL) do not come through here and leave the link usable.
static int fail(struct br_link *b, int result, int err)
{
    if (b->st.result == BR_OK) {
        b->st.result = result;
        b->st.err = err;
    }
    return b->st.result;
}

const struct br_status *br_state(const struct br_link *b)
{
    return &b->st;
}

// Rounds up, so that a wait is not cut short. At 16000 kHz and, say, 3,000,000 ticks a second, one
// tick is 5.33 cycles and gives 6.
static unsigned long long cycles_of(const struct br_link *b, unsigned long long ticks)
{
    unsigned long long rate = (unsigned long long)b->khz * 1000;
    return (ticks * rate + TICK_HZ - 1) / TICK_HZ;
}

unsigned long long br_cycles(const struct br_link *b, BIGINT ticks)
{
    return cycles_of(b, ticks);
}

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t); // cannot fail for this clock
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// --- the line --------------------------------------------------------------

static int write_out(struct br_link *b)
{
    // The descriptor is non-blocking, so one write may take only part of the buffer; done marks
    // where the next goes on, and nout is cleared only when all of it is out.
    int done = 0;
    while (done < b->nout) {
        ssize_t n = write(b->fd, b->out + done, (size_t)(b->nout - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The line's output buffer is full: it drains at the line's
            // speed, or the device has stopped.
            struct pollfd p;
            p.fd = b->fd;
            p.events = POLLOUT;
            p.revents = 0;
            // The limit is for one stall, not for the whole buffer: it starts anew after any write
            // that got bytes out.
            int r = poll(&p, 1, BR_SLACK_MS);
            if (r < 0 && errno != EINTR)
                return fail(b, BR_EIO, errno);
            if (r == 0)
                return fail(b, BR_ETIMEDOUT, 0);
            continue;
        }
        if (n < 0)
            return fail(b, errno == EIO || errno == ENXIO ? BR_EGONE : BR_EIO, errno);
        done += (int)n;
    }
    b->nout = 0;
    return BR_OK;
}

// Reads what the line has, waiting up to timeout_ms for the first byte.
// BR_OK with something read, BR_ETIMEDOUT (not kept) with nothing.
static int read_in(struct br_link *b, int timeout_ms)
{
    struct pollfd p;
    p.fd = b->fd;
    p.events = POLLIN;
    p.revents = 0;
    // poll takes a negative timeout as no limit at all, so an expired one becomes 0, a plain look.
    int r = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    if (r < 0 && errno == EINTR)
        return BR_OK; // nothing read: the caller looks again
    if (r < 0)
        return fail(b, BR_EIO, errno);
    if (r == 0)
        return BR_ETIMEDOUT;
    // Tested before the read: with no space left, read would be asked for 0 bytes and return 0,
    // which below means a device that is gone.
    if (b->nin == BR_IN_MAX)
        return fail(b, BR_EPROTO, 0); // a frame longer than any there is
    ssize_t n = read(b->fd, b->in + b->nin, (size_t)(BR_IN_MAX - b->nin));
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return BR_OK;
    if (n < 0)
        return fail(b, errno == EIO || errno == ENXIO ? BR_EGONE : BR_EIO, errno);
    if (n == 0)
        return fail(b, BR_EGONE, 0); // hung up: the device is gone
    b->nin += (int)n;
    return BR_OK;
}

// Drops the first n bytes read; n is at most nin. The rest moves to the front, so a frame starts
// at in[0]; source and target may overlap, hence memmove.
static void take_in(struct br_link *b, int n)
{
    memmove(b->in, b->in + n, (size_t)(b->nin - n));
    b->nin -= n;
}

// --- answers ---------------------------------------------------------------

static struct br_expect *front(struct br_link *b)
{
    return &b->expect[b->head];
}

// An answer taken: all before its command has run, and its bytes have
// left the board's receive buffer. After a chunk of a replay, its step.
static void pop(struct br_link *b)
{
    // The entry stays readable after head has moved on: only a later expect reuses its slot.
    struct br_expect *e = front(b);
    // From here await measures the work still ahead, and make_room the bytes still in flight.
    b->confirmed = e->cycles;
    b->consumed = e->consumed;
    b->head = (b->head + 1) % BR_EXPECT_MAX;
    b->count--;
    b->answered++;
    // Negative runs mark an answer that does not end a chunk of a replay.
    if (e->runs < 0)
        return;
    b->runs = e->runs;
    // step runs inside whichever call happens to read the answer, even after br_replay has
    // returned. A wish to stop on the last run is ignored, since nothing is left to stop;
    // otherwise it only keeps br_replay from composing more, and runs already sent still take
    // place.
    if (b->step && b->step(b->step_ctx, b->runs) && b->runs < b->replay_n)
        b->stop = 1;
}

// Takes apart every whole frame read so far.
static int take_frames(struct br_link *b)
{
    while (b->nin > 0 && b->st.result == BR_OK) {
        BYTE type = b->in[0];
        // A fault is accepted even when no answer is due, because the firmware can stop at any
        // command.
        if (type == BR_R_FAULT) {
            // A frame not yet whole stays in the buffer, and BR_OK makes the caller read on.
            if (b->nin < 3)
                return BR_OK;
            b->st.fault = b->in[1];
            b->st.what = b->in[2];
            take_in(b, 3);
            return fail(b, BR_EFAULT, 0);
        }
        if (b->count == 0 || (type != BR_R_SYNC && type != BR_R_DATA))
            return fail(b, BR_EPROTO, 0);
        // The board answers in the order of the commands, so only the oldest entry is compared; a
        // mismatch means the two sides are out of step, and the link ends.
        struct br_expect *e = front(b);
        if (type != e->type)
            return fail(b, BR_EPROTO, 0);
        if (type == BR_R_SYNC) {
            if (b->nin < 2)
                return BR_OK;
            if (b->in[1] != e->seq)
                return fail(b, BR_EPROTO, 0);
            take_in(b, 2);
        } else {
            if (b->nin < 2)
                return BR_OK;
            if (b->in[1] != e->n)
                return fail(b, BR_EPROTO, 0);
            if (b->nin < 2 + e->n)
                return BR_OK;
            // Copied only once the whole frame is there, so dst must stay valid until then. A null
            // dst drops the bytes.
            if (e->dst)
                memcpy(e->dst, b->in + 2, e->n);
            take_in(b, 2 + e->n);
        }
        pop(b);
    }
    return b->st.result;
}

// Writes what is composed, then waits for answers until `answered` has
// reached target: each wait as long as the work queued before the
// awaited answer, and BR_SLACK_MS more.
static int await(struct br_link *b, unsigned long target)
{
    // An awaited answer may belong to a command still in the buffer, so it has to go out before
    // the wait.
    if (write_out(b) != BR_OK)
        return b->st.result;
    // target must not exceed answered + count: the loop looks at the front entry, which has to
    // exist.
    while (b->answered < target) {
        if (take_frames(b) != BR_OK)
            return b->st.result;
        if (b->answered >= target)
            break;
        // khz is also cycles per millisecond: 1,600,000 cycles of queued waits at 16000 kHz allow
        // 100 ms plus the slack. The allowance is worked out again after every read.
        unsigned long long work = front(b)->cycles - b->confirmed;
        long long ms = (long long)(work / b->khz) + BR_SLACK_MS;
        long long until = now_ms() + ms;
        int r;
        for (;;) {
            long long left = until - now_ms();
            r = read_in(b, left > 0x7FFFFFFF ? 0x7FFFFFFF : (int)left);
            if (r != BR_ETIMEDOUT || left <= 0)
                break;
        }
        if (r == BR_ETIMEDOUT)
            return fail(b, BR_ETIMEDOUT, 0);
        if (r != BR_OK)
            return r;
    }
    return BR_OK;
}

// --- composing -------------------------------------------------------------

static int compose_sync(struct br_link *b, long runs);

// Makes room for a command of len bytes: in the buffer, and in the
// board's receive buffer (never more than room bytes sent and not yet
// taken; a SYNC at least every quarter of it tells how far it got).
static int make_room(struct br_link *b, int len, int answers)
{
    if (b->st.result != BR_OK)
        return b->st.result;
    // With a room of 255 the quarter is 63: after 62 bytes a command of 2 would make 64, so a SYNC
    // goes first. compose_sync clears since_sync before it calls back here, which ends the
    // recursion; the test for > 0 also spares a long command a second SYNC right after one.
    if (b->since_sync + len > b->room / 4 && b->since_sync > 0 && compose_sync(b, -1) != BR_OK)
        return b->st.result;
    // Bytes in flight are composed - consumed. Each answer popped raises consumed and frees a slot
    // in expect; without this limit the board's buffer would fill, a fault it stops on for good.
    while (b->composed + (unsigned long)len - b->consumed > b->room ||
           b->count + answers > BR_EXPECT_MAX) {
        if (b->count == 0)
            return fail(b, BR_EPROTO, 0); // nothing would free it
        if (await(b, b->answered + 1) != BR_OK)
            return b->st.result;
    }
    // Sending here cannot split a command, because room is made before its first byte is put.
    if (b->nout + len > BR_OUT_MAX && write_out(b) != BR_OK)
        return b->st.result;
    return BR_OK;
}

// Both counters move with the buffer, so a command's bytes go through here; make_room must have
// been called for the whole command.
static void put(struct br_link *b, BYTE v)
{
    b->out[b->nout++] = v;
    b->composed++;
    b->since_sync++;
}

// Lowest byte first, as the firmware's cycles() puts them together; v must fit in 24 bits.
static void put24(struct br_link *b, unsigned long v)
{
    put(b, (BYTE)v);
    put(b, (BYTE)(v >> 8));
    put(b, (BYTE)(v >> 16));
}

// Call it after the command's bytes are put and its cycles added: the entry records both totals,
// and pop takes them over as done. The slot must have been reserved through make_room.
static void expect(struct br_link *b, BYTE type, BYTE seq, WORD n, BYTE *dst, long runs)
{
    struct br_expect *e = &b->expect[(b->head + b->count) % BR_EXPECT_MAX];
    e->type = type;
    e->seq = seq;
    e->n = n;
    e->dst = dst;
    e->runs = runs;
    e->cycles = b->cycles;
    e->consumed = b->composed;
    b->count++;
}

static int compose_sync(struct br_link *b, long runs)
{
    b->since_sync = 0; // no SYNC from make_room for this one
    if (make_room(b, 2, 1) != BR_OK)
        return b->st.result;
    put(b, BR_SYNC);
    put(b, b->seq);
    expect(b, BR_R_SYNC, b->seq, 0, 0, runs);
    b->seq++;
    // The SYNC's own two bytes do not count towards the next quarter.
    b->since_sync = 0;
    return BR_OK;
}

// The waits queued since the last access, before the next one.
static int send_waits(struct br_link *b)
{
    // Waits are added up in ticks and converted once, so several short ones are rounded up once,
    // not one by one.
    unsigned long long c = cycles_of(b, b->pending);
    b->pending = 0;
    while (c > 0) {
        // A WAIT holds 24 bits, so a long wait is split: two and a half times BR_CYCLES_MAX
        // becomes two full WAITs and a half one.
        unsigned long part = c > BR_CYCLES_MAX ? BR_CYCLES_MAX : (unsigned long)c;
        if (make_room(b, 4, 0) != BR_OK)
            return b->st.result;
        put(b, BR_WAIT);
        put24(b, part);
        b->cycles += part;
        c -= part;
    }
    return BR_OK;
}

// --- the accesses ----------------------------------------------------------

static int access(struct br_link *b, BYTE cmd, BYTE value)
{
    // The waits go first, since the firmware moves its deadline by them before the access. No
    // answer is awaited: BR_OK means written, not carried out.
    if (send_waits(b) != BR_OK || make_room(b, 2, 0) != BR_OK)
        return b->st.result;
    put(b, cmd);
    put(b, value);
    return write_out(b);
}

int br_data(struct br_link *b, BYTE value)
{
    return access(b, BR_DATA, value);
}

int br_control(struct br_link *b, BYTE value)
{
    if (access(b, BR_CONTROL, value) != BR_OK)
        return b->st.result;
    // Remembered so that pulses and replays can be checked against the direction of the data
    // lines.
    b->control = value;
    return BR_OK;
}

int br_wait(struct br_link *b, BIGINT ticks)
{
    // Nothing is sent yet; the next access, pulse, template, replay or br_sync sends the sum.
    b->pending += ticks;
    return b->st.result;
}

// A pulse's cycles: never shorter than asked, nor than the firmware's
// shortest; 0 when it cannot be sent.
static unsigned long pulse_cycles(const struct br_link *b, BYTE control, BYTE a, BYTE v, BIGINT ticks)
{
    unsigned long long c = br_cycles(b, ticks);
    // A pulse must not turn the data lines round. The firmware stops for good on one that does, so
    // it is refused here before anything is sent.
    if (((a ^ control) | (v ^ control)) & BR_CONTROL_INPUT || c > BR_CYCLES_MAX)
        return 0;
    return c < BR_PULSE_MIN ? (unsigned long)BR_PULSE_MIN : (unsigned long)c;
}

int br_pulse(struct br_link *b, BYTE a, BYTE bvalue, BIGINT ticks)
{
    if (b->st.result != BR_OK)
        return b->st.result;
    unsigned long c = pulse_cycles(b, b->control, a, bvalue, ticks);
    // Refused without being kept as a failure; the queued waits stay for the next access.
    if (c == 0)
        return BR_EINVAL;
    if (send_waits(b) != BR_OK || make_room(b, 6, 0) != BR_OK)
        return b->st.result;
    put(b, BR_PULSE);
    put(b, a);
    put(b, bvalue);
    put24(b, c);
    b->cycles += c;
    b->control = bvalue;
    return write_out(b);
}

int br_read(struct br_link *b, BYTE *value)
{
    if (send_waits(b) != BR_OK || make_room(b, 1, 1) != BR_OK)
        return b->st.result;
    put(b, BR_READ);
    expect(b, BR_R_DATA, 0, 1, value, -1);
    // Awaits all outstanding answers, its own being the last, so *value is filled on BR_OK.
    return await(b, b->answered + (unsigned long)b->count);
}

// Returns once all that was queued has run, trailing waits included: the firmware answers a SYNC
// only when its deadline has passed.
int br_sync(struct br_link *b)
{
    if (send_waits(b) != BR_OK || compose_sync(b, -1) != BR_OK)
        return b->st.result;
    return await(b, b->answered + (unsigned long)b->count);
}

// --- the template ----------------------------------------------------------

// The waits of ticks, as WAIT commands at body[*len].
static int body_waits(const struct br_link *b, unsigned long long ticks, BYTE *body, int *len,
                      unsigned long long *cycles)
{
    unsigned long long c = cycles_of(b, ticks);
    while (c > 0) {
        unsigned long part = c > BR_CYCLES_MAX ? BR_CYCLES_MAX : (unsigned long)c;
        if (*len + 4 > BR_TEMPLATE_MAX)
            return BR_EINVAL;
        // The same split as in send_waits, but into the template's body; the cycles are added to
        // the length of one run.
        body[(*len)++] = BR_WAIT;
        body[(*len)++] = (BYTE)part;
        body[(*len)++] = (BYTE)(part >> 8);
        body[(*len)++] = (BYTE)(part >> 16);
        *cycles += part;
        c -= part;
    }
    return BR_OK;
}

int br_template(struct br_link *b, const struct br_step *s, int n)
{
    if (b->st.result != BR_OK)
        return b->st.result;
    // Built here first, so a refused template sends nothing and leaves the earlier one in force.
    BYTE body[BR_TEMPLATE_MAX];
    int len = 0, ins = 0, reads = 0;
    unsigned long long cycles = 0, ticks = 0;
    // Follows the control register through the steps, so that a pulse is checked against the value
    // it will meet, not the present one.
    BYTE control = b->control;
    for (int i = 0; i < n; i++) {
        if (s[i].op == BR_S_WAIT) {
            // Neighbouring waits are added up and written before the next step, or after the last
            // one.
            ticks += s[i].ticks;
            continue;
        }
        if (body_waits(b, ticks, body, &len, &cycles) != BR_OK)
            return BR_EINVAL;
        ticks = 0;
        int need = s[i].op == BR_S_PULSE ? 6 : s[i].op == BR_S_DATA || s[i].op == BR_S_CONTROL ? 2 : 1;
        if (len + need > BR_TEMPLATE_MAX)
            return BR_EINVAL;
        switch (s[i].op) {
        case BR_S_DATA:
            body[len++] = BR_DATA;
            body[len++] = s[i].value;
            break;
        case BR_S_CONTROL:
            body[len++] = BR_CONTROL;
            body[len++] = s[i].value;
            control = s[i].value;
            break;
        case BR_S_DATA_IN:
            body[len++] = BR_DATA_IN;
            ins++;
            break;
        case BR_S_READ:
            body[len++] = BR_READ;
            reads++;
            break;
        case BR_S_PULSE: {
            unsigned long c = pulse_cycles(b, control, s[i].value, s[i].value2, s[i].ticks);
            if (c == 0)
                return BR_EINVAL;
            body[len++] = BR_PULSE;
            body[len++] = s[i].value;
            body[len++] = s[i].value2;
            body[len++] = (BYTE)c;
            body[len++] = (BYTE)(c >> 8);
            body[len++] = (BYTE)(c >> 16);
            cycles += c;
            control = s[i].value2;
            break;
        }
        default:
            return BR_EINVAL;
        }
    }
    // A run must end with the data lines in the direction it began with, or the second run's
    // pulses would meet another one than was checked. The firmware refuses to replay an empty
    // template, and its answer counts the reads in one byte.
    if (body_waits(b, ticks, body, &len, &cycles) != BR_OK || len == 0 ||
        ((control ^ b->control) & BR_CONTROL_INPUT) || reads > 255)
        return BR_EINVAL;
    if (send_waits(b) != BR_OK || make_room(b, 2 + len, 0) != BR_OK)
        return b->st.result;
    put(b, BR_TEMPLATE);
    put(b, (BYTE)len);
    for (int i = 0; i < len; i++)
        put(b, body[i]);
    b->tpl_ins = ins;
    b->tpl_reads = reads;
    b->tpl_cycles = cycles;
    b->tpl_control = control;
    b->tpl_defined = 1;
    return write_out(b);
}

// --- replays -----------------------------------------------------------------

int br_replay(struct br_link *b, const BYTE *in, BYTE *out, long n, br_progress step, void *ctx,
              long *done)
{
    if (done)
        *done = 0;
    if (b->st.result != BR_OK)
        return b->st.result;
    // The template was checked for one direction of the data lines; a br_control since then may
    // have turned them.
    if (!b->tpl_defined || n < 0 || ((b->control ^ b->tpl_control) & BR_CONTROL_INPUT))
        return BR_EINVAL;
    // The runs of the replay before must have finished: its answers
    // count its runs and call its step.
    if (b->answered < b->replay_end && await(b, b->replay_end) != BR_OK)
        return b->st.result;
    long chunk = b->tpl_ins ? BR_CHUNK_WRITE : BR_CHUNK_READ;
    // One answer carries at most 255 bytes, and the firmware refuses a longer replay: with 10
    // reads a run, a chunk is at most 25 runs.
    if (b->tpl_reads > 0 && chunk * b->tpl_reads > 255)
        chunk = 255 / b->tpl_reads;
    if (send_waits(b) != BR_OK)
        return b->st.result;
    // Reset only after the earlier replay's answers are in, since pop writes the same fields.
    b->runs = 0;
    b->replay_n = n;
    b->step = step;
    b->step_ctx = ctx;
    b->stop = 0;
    long sent = 0;
    while (sent < n && !b->stop) {
        // Limits how far the sending runs ahead, so that a stop takes effect soon. With chunks of
        // 16 and BR_AHEAD at 2, 32 runs sent and none confirmed wait here; the first answer sets
        // runs to 16 and lets the next chunk go.
        if (sent - b->runs >= BR_AHEAD * chunk) {
            if (await(b, b->answered + 1) != BR_OK)
                return b->st.result;
            continue;
        }
        long c = n - sent < chunk ? n - sent : chunk;
        int len = 2 + (int)c * b->tpl_ins;
        // Reserves slots for the data, if there is any, and the SYNC behind it. Answers read in
        // here may set stop; this chunk is then still sent.
        if (make_room(b, len, b->tpl_reads > 0 ? 2 : 1) != BR_OK)
            return b->st.result;
        put(b, BR_REPLAY);
        put(b, (BYTE)c);
        // in holds tpl_ins bytes for each run: with 3 a run and 16 runs sent, the chunk starts at
        // in[48].
        for (long i = 0; i < c * b->tpl_ins; i++)
            put(b, in[sent * b->tpl_ins + i]);
        b->cycles += (unsigned long long)c * b->tpl_cycles;
        // The data entry carries -1 and the SYNC after it the run count, so step is called once a
        // chunk, when that chunk's bytes are already in out.
        if (b->tpl_reads > 0)
            expect(b, BR_R_DATA, 0, (WORD)(c * b->tpl_reads), out ? out + sent * b->tpl_reads : 0, -1);
        // Added before the SYNC is composed, whose entry reports the runs up to and including this
        // chunk.
        sent += c;
        if (compose_sync(b, sent) != BR_OK || write_out(b) != BR_OK)
            return b->st.result;
    }
    // Returns without awaiting the last chunks: out, step and ctx must stay valid, and out is
    // complete only after a later call such as br_sync has taken the answers.
    b->replay_end = b->answered + (unsigned long)b->count;
    if (sent > 0)
        b->control = b->tpl_control;
    // Counts the runs sent, not those confirmed; after a stop these are the ones that will still
    // be carried out.
    if (done)
        *done = sent;
    return b->stop ? BR_STOPPED : BR_OK;
}

// --- opening ---------------------------------------------------------------

// The hello, if the bytes read so far hold it: 1, with it taken.
static int take_hello(struct br_link *b)
{
    for (int i = 0; i + 3 <= b->nin; i++) {
        if (b->in[i] != BR_R_HELLO || b->in[i + 1] != BR_HELLO_MAGIC0 ||
            b->in[i + 2] != BR_HELLO_MAGIC1)
            continue;
        if (i + BR_HELLO_SIZE > b->nin) {
            // The start of a hello is there but not its end: what precedes it is dropped, and the
            // next read completes it.
            take_in(b, i);
            return 0;
        }
        const BYTE *h = b->in + i;
        b->version = h[3];
        // Low byte first: 0x80 and 0x3E in the last two bytes give 0x3E80, or 16000 kHz.
        b->room = (WORD)(h[4] | h[5] << 8);
        b->khz = (unsigned long)(h[6] | h[7] << 8);
        take_in(b, i + BR_HELLO_SIZE);
        return 1;
    }
    // The last two bytes may be the beginning of a hello, so they are kept.
    if (b->nin > 2)
        take_in(b, b->nin - 2); // what came before a hello: the bootloader's
    return 0;
}

static int wait_hello(struct br_link *b, int hello_ms)
{
    long long until = now_ms() + hello_ms;
    int queried = 0;
    while (!take_hello(b)) {
        long long left = until - now_ms();
        if (left <= 0) {
            if (queried)
                return fail(b, BR_ENOHELLO, 0);
            // A board that did not reset: its firmware answers at once.
            queried = 1;
            // Put in directly, outside the byte counts, which start only after the hello.
            b->out[b->nout++] = BR_HELLO;
            if (write_out(b) != BR_OK)
                return b->st.result;
            until = now_ms() + BR_QUERY_MS;
            continue;
        }
        int r = read_in(b, (int)left);
        if (r != BR_OK && r != BR_ETIMEDOUT)
            return r;
    }
    if (b->version != BR_VERSION) {
        b->st.version = b->version;
        return fail(b, BR_EVERSION, 0);
    }
    // await divides by khz and make_room paces its SYNCs by a quarter of room, so neither may be
    // zero or tiny.
    if (b->room < 64 || b->khz < 1000)
        return fail(b, BR_EPROTO, 0);
    return BR_OK;
}

static_assert(BR_BAUD == 115200, "the line's speed below is B115200");

int br_open(struct br_link *b, const char *name, int hello_ms)
{
    // Forgets any descriptor b held, so an open link has to be closed first. A failure further
    // down leaves fd open for br_close.
    memset(b, 0, sizeof *b);
    b->fd = -1;
    // The value the firmware puts on the lines at start-up, before its hello.
    b->control = BR_POWER_ON_CONTROL;
    b->khz = BR_CLOCK_HZ / 1000;
    const char *path = name;
    if (strncmp(path, SERIAL_PREFIX, sizeof SERIAL_PREFIX - 1) == 0)
        path += sizeof SERIAL_PREFIX - 1;
    b->fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (b->fd < 0) // EBUSY: another program's, in the terminal's exclusive mode
        return fail(b, errno == EBUSY ? BR_EBUSY : BR_EOPEN, errno);
    // The exclusive mode set below does not hold back a privileged process; this lock also turns
    // away another program that asks for it.
    if (flock(b->fd, LOCK_EX | LOCK_NB) != 0)
        return fail(b, errno == EWOULDBLOCK ? BR_EBUSY : BR_EOPEN, errno);
    struct termios t;
    if (tcgetattr(b->fd, &t) != 0)
        return fail(b, BR_ENOTTY, errno);
    if (ioctl(b->fd, TIOCEXCL) != 0)
        return fail(b, BR_ESETUP, errno);
    // Raw, so that no byte is translated or taken for flow control: commands and data use all 256
    // values.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cflag &= ~(tcflag_t)(CRTSCTS | CSTOPB | PARENB);
    t.c_iflag &= ~(tcflag_t)(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, B115200) != 0 || cfsetospeed(&t, B115200) != 0 ||
        tcsetattr(b->fd, TCSANOW, &t) != 0)
        return fail(b, BR_ESETUP, errno);
    // DTR and RTS off, then on: the board's reset, as opening did already
    // on most. A device without modem lines (a pseudo-terminal) says so.
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(b->fd, TIOCMBIC, &lines) == 0) {
        struct timespec off = { 0, 100 * 1000000L };
        // nanosleep stores the time left in off, so after a signal the sleep goes on rather than
        // starting again.
        while (nanosleep(&off, &off) != 0 && errno == EINTR)
            ;
        if (ioctl(b->fd, TIOCMBIS, &lines) != 0)
            return fail(b, BR_ESETUP, errno);
    } else if (errno != ENOTTY && errno != EINVAL) {
        return fail(b, BR_ESETUP, errno);
    }
    // What came before the reset is not the firmware's.
    if (tcflush(b->fd, TCIOFLUSH) != 0)
        return fail(b, BR_ESETUP, errno);
    if (wait_hello(b, hello_ms > 0 ? hello_ms : BR_HELLO_MS) != BR_OK)
        return b->st.result;
    b->composed = 0;
    b->consumed = 0;
    b->since_sync = 0;
    return BR_OK;
}

void br_close(struct br_link *b)
{
    // Waits queued with no access after them have not been sent; br_sync sends them.
    if (b->fd >= 0)
        close(b->fd); // all that was composed is written: nothing to lose
    b->fd = -1;
}
