// SPDX-License-Identifier: GPL-2.0-or-later
// The contract's rows through the bridge's link (player.h).
#include "player.h"
#include "../contract/contract.h"

#include <cstring>
#include <list>

namespace {

// The bytes read, in order: those of single reads at once, those of a
// replay once its runs have finished (the link fills them until the sync).
struct part {
    bool replay;
    std::vector<BYTE> bytes;
};

// With steps set, each item is appended to that sequence and b stays untouched; with steps 0 the
// items go straight to the link. steps_of uses the first way, play the second.
struct sink {
    struct br_link *b;
    std::vector<struct br_step> *steps; // into a template, or 0: to the link
    const BYTE *image;
    size_t next; // the next D** byte of image
    played *out;
    std::list<part> *parts;

    bool ok() const { return out->result == BR_OK; }
    // The first failure stays: a later result, good or bad, does not replace it.
    void set(int r)
    {
        if (out->result == BR_OK)
            out->result = r;
    }
    void bad(const std::string &why)
    {
        set(BR_EINVAL);
        if (out->error.empty())
            out->error = why;
    }
    void step(int op, BYTE v = 0, BYTE v2 = 0, BIGINT ticks = 0)
    {
        struct br_step s;
        s.op = op;
        s.value = v;
        s.value2 = v2;
        s.ticks = ticks;
        steps->push_back(s);
    }

    // A wait of 0 ticks leaves no step in a template and makes no call on the link.
    void wait(BIGINT t)
    {
        if (t == 0)
            return;
        if (steps)
            step(BR_S_WAIT, 0, 0, t);
        else
            set(br_wait(b, t));
    }
    void control(BYTE v)
    {
        if (steps)
            step(BR_S_CONTROL, v);
        else
            set(br_control(b, v));
    }
    void data(BYTE v)
    {
        if (steps)
            step(BR_S_DATA, v);
        else
            set(br_data(b, v));
    }
    // A template only marks the place of the byte, since br_replay gets the image later; a direct
    // access takes the next image byte now.
    void data_in()
    {
        if (steps)
            step(BR_S_DATA_IN);
        else if (!image)
            bad("D** without an image");
        else
            set(br_data(b, image[next++]));
    }
    void read()
    {
        BYTE v = 0;
        if (steps) {
            step(BR_S_READ);
            return;
        }
        set(br_read(b, &v));
        // A read after a replay opens a new part, which keeps the order and leaves the replay's
        // vector alone: growing it could move the bytes the link is still to fill.
        if (parts->empty() || parts->back().replay)
            parts->push_back(part{ false, {} });
        parts->back().bytes.push_back(v);
    }
    void pulse(BYTE a, BYTE v, BIGINT t)
    {
        if (steps)
            step(BR_S_PULSE, a, v, t);
        else
            set(br_pulse(b, a, v, t));
    }
};

void play_row(sink &s, const std::string &name, int depth);

// Adds up waits such as "12+30": 12 goes to total at the plus, 30 is left in v, and 42 is
// returned. An empty range gives 0. The characters are not checked, so only digits and plus signs
// may come in.
BIGINT sum(const char *p, const char *e)
{
    BIGINT total = 0, v = 0;
    for (; p < e; p++) {
        if (*p == '+') {
            total += v;
            v = 0;
        } else {
            v = v * 10 + (BIGINT)(*p - '0');
        }
    }
    return total + v;
}

// "C05:12+30" sets control to 0x05, then waits 42 ticks; without a colon there is no wait.
void play_access(sink &s, const std::string &it)
{
    const char *p = it.c_str(), *e = p + it.size();
    const char *colon = strchr(p, ':');
    const char *a_end = colon ? colon : e;
    if (*p == 'R') {
        s.read();
    } else if (a_end - p == 3 && p[1] == '*') {
        s.data_in();
    } else {
        BYTE v = (BYTE)(contract_hex(p[1]) * 16 + contract_hex(p[2]));
        if (*p == 'C')
            s.control(v);
        else
            s.data(v);
    }
    if (colon)
        s.wait(sum(colon + 1, e));
}

// A pulse row: control to a, its wait, control to b (and b's waits).
void play_pulse(sink &s, const std::string &name)
{
    contract_step st[4];
    char err[160];
    int n = contract_expand(name.c_str(), nullptr, st, 4, err, sizeof err);
    // Room for four steps lets a longer row show itself by its count; only two control writes make
    // a pulse, the first one's wait being its width.
    if (n != 2 || st[0].reg != 'C' || st[1].reg != 'C') {
        s.bad("not a pulse: " + name);
        return;
    }
    s.pulse((BYTE)st[0].value, (BYTE)st[1].value, contract_after(&st[0]));
    s.wait(contract_after(&st[1]));
}

void play_replay(sink &s, long count, const std::string &row)
{
    // The row is expanded by steps_of, whose sink has steps set, so a replay inside it ends here
    // and comes back as an empty sequence.
    if (s.steps) {
        s.bad("a replay within a replay: " + row);
        return;
    }
    std::vector<struct br_step> seq = steps_of(row.c_str());
    if (seq.empty()) {
        s.bad("no byte's sequence: " + row);
        return;
    }
    int ins = 0, reads = 0;
    for (auto &st : seq) {
        ins += st.op == BR_S_DATA_IN;
        reads += st.op == BR_S_READ;
    }
    if (ins && !s.image) {
        s.bad("D** without an image");
        return;
    }
    s.set(br_template(s.b, seq.data(), (int)seq.size()));
    // The vector gets its full size before the replay starts, and a list never moves its elements,
    // so got holds until play has synced. Two reads replayed 3 times take 6 bytes.
    s.parts->push_back(part{ true, std::vector<BYTE>((size_t)(count * reads)) });
    BYTE *got = reads ? s.parts->back().bytes.data() : nullptr;
    if (s.ok())
        s.set(br_replay(s.b, ins ? s.image + s.next : nullptr, got, count, nullptr, nullptr, nullptr));
    s.next += (size_t)(count * ins);
}

// The order of the tests matters: accesses are told by length and colon, so a longer name starting
// with C, D or R still reaches play_row, while a name of just three characters starting with C or
// D is taken as an access.
void play_item(sink &s, const std::string &it, int depth)
{
    const char *p = it.c_str();
    size_t len = it.size();
    if (*p == '+') {
        s.wait(sum(p + 1, p + len));
    } else if ((*p == 'R' && (len == 1 || p[1] == ':')) ||
               ((*p == 'C' || *p == 'D') && len >= 3 && (len == 3 || p[3] == ':'))) {
        play_access(s, it);
    } else if (*p >= '0' && *p <= '9' && it.find('*') != std::string::npos) {
        size_t star = it.find('*');
        play_replay(s, atol(it.substr(0, star).c_str()), it.substr(star + 1));
    } else if (it.compare(0, 6, "pulse(") == 0) {
        play_pulse(s, it);
    } else {
        play_row(s, it, depth + 1);
    }
}

void play_row(sink &s, const std::string &name, int depth)
{
    const char *p, *end;
    // The depth limit turns a row that names itself into an error instead of endless recursion.
    if (depth > CONTRACT_DEPTH ||
        contract_find(CONTRACT_TEXT, name.c_str(), name.size(), &p, &end) != 0) {
        s.bad("no such row: " + name);
        return;
    }
    while (p < end && s.ok()) {
        if (contract_space(*p) || *p == '\n') {
            p++;
        } else if (*p == '#') {
            while (p < end && *p != '\n')
                p++;
        } else {
            const char *e = p;
            while (e < end && !contract_space(*e) && *e != '\n')
                e++;
            play_item(s, std::string(p, e), depth);
            p = e;
        }
    }
}

} // namespace

std::vector<struct br_step> steps_of(const char *row)
{
    std::vector<struct br_step> seq;
    played out;
    std::list<part> parts;
    sink s = { nullptr, &seq, nullptr, 0, &out, &parts };
    play_row(s, row, 0);
    // A sequence cut short by an error is dropped whole, so that no caller replays half a row.
    if (out.result != BR_OK)
        seq.clear();
    return seq;
}

played play(struct br_link *b, const char *row, const BYTE *image)
{
    played out;
    std::list<part> parts;
    sink s = { b, nullptr, image, 0, &out, &parts };
    play_row(s, row, 0);
    // Even after a failure: the link may still fill a replay's bytes.
    int r = br_sync(b);
    if (out.result == BR_OK)
        out.result = r;
    for (const part &p : parts)
        out.reads.insert(out.reads.end(), p.bytes.begin(), p.bytes.end());
    return out;
}
