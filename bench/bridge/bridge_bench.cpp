// SPDX-License-Identifier: GPL-2.0-or-later
// chipburn-bridge-bench: the chip operations through the bridge, on the
// simulated board (the firmware's ELF in simavr, tests/bridge/board.h) at
// 115200 baud, the contract's rows played through the PC's side of the
// line. For each: its lower bound (the sum of its waits), what it took on
// the board's clock from its first access to its last one and that one's
// waits, the closest and the farthest any one wait came to its minimum,
// and the wall time the simulation took; for P also every PROG pulse
// against the cycles asked for. One table, then one "name value" line per
// figure. A figure that misses its target is marked, never a failure; the
// program fails only when the bench saw other accesses than the contract's
// or the line failed. CHIPBURN_BRIDGE_TRACE=FILE keeps the bench's trace.
// Then the same operations as chipburn makes them, device/ on the bridge's
// port (platform/linux/bridge.cpp): each one's time on the board's clock
// from its call to its return (the drain), round trips and all, against
// the same bound.
#include "../../adapter/adapter.h"
#include "../../device/device.h"
#include "../../device/parts.h"
#include "../../platform/linux/bridge.h"
#include "../../tests/bridge/board.h"
#include "../../tests/bridge/player.h"
#include "../../tests/bridge/trace.h"
#include "../../sim/sim.h"
#include "../../tests/contract/contract.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Targets.
const double P_RATIO_MAX = 1.03;
const double READ_RATIO_MAX = 1.3;
const double P_WALL_S_MAX = 2.0;

const double TICKS_PER_MS = 1193.182;

struct figures {
    const char *row;
    unsigned long long bound = 0, measured = 0; // ticks
    double min_ratio = 0;   // the closest wait: its gap over its minimum
    double worst_us = 0;    // the farthest: its overshoot
    double wall_s = 0;
    std::vector<unsigned long long> prog; // PROG pulses, cycles
    bool ok = false;
    std::string why;
};

bool save(const char *name, const char *text)
{
    FILE *f = fopen(name, "w");
    if (!f)
        return false;
    bool ok = fputs(text, f) >= 0;
    return fclose(f) == 0 && ok;
}

const char *mark(bool ok)
{
    return ok ? " " : "*";
}

figures measure(Board &board, struct br_link *link, const char *row, const BYTE *image)
{
    figures f;
    f.row = row;
    size_t from = 0, edge0 = 0;
    BYTE before = 0;
    board.inspect([&](const Board::seen &seen) {
        from = strlen(sim_trace());
        edge0 = seen.edges.size();
        before = sim_control();
    });
    auto t0 = std::chrono::steady_clock::now();
    played p = play(link, row, image);
    f.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (p.result != BR_OK) {
        f.why = "the line failed: " + std::to_string(p.result) + " " + p.error;
        return f;
    }
    static contract_step st[CONTRACT_STEPS];
    char err[160];
    int n = contract_expand(row, image, st, CONTRACT_STEPS, err, sizeof err);
    if (n <= 0) {
        f.why = err;
        return f;
    }
    f.bound = contract_ticks(st, n);
    board.inspect([&](const Board::seen &seen) {
        std::string findings;
        std::vector<traced> got = accesses(sim_trace() + from, &findings);
        if (got.size() != (size_t)n || !findings.empty() || seen.lost) {
            f.why = std::to_string(got.size()) + " accesses for " + std::to_string(n) + ", " +
                    std::to_string(seen.lost) + " bytes lost, findings: " + findings;
            return;
        }
        f.min_ratio = 1e9;
        for (int i = 0; i < n; i++) {
            const traced &a = got[(size_t)i];
            if (a.rw != st[i].rw || a.reg != st[i].reg ||
                (st[i].value != CONTRACT_ANY && a.value != st[i].value)) {
                f.why = "access " + std::to_string(i) + " is not the contract's";
                return;
            }
            BIGINT need = contract_after(&st[i]);
            if (i + 1 == n || need == 0)
                continue;
            unsigned long long gap = got[(size_t)i + 1].tick - a.tick;
            double r = (double)gap / need;
            if (r < f.min_ratio)
                f.min_ratio = r;
            double over = (gap - need) / TICKS_PER_MS * 1000;
            if (over > f.worst_us)
                f.worst_us = over;
        }
        f.measured = got.back().tick - got.front().tick + contract_after(&st[n - 1]);
        std::vector<Board::edge> edges(seen.edges.begin() + (long)edge0, seen.edges.end());
        f.prog = widths(edges, 0x04, before);
        f.ok = true;
    });
    return f;
}

// The chip operations of device/ on the bridge's port: each one's ticks
// on the bench from its call to its return, and its wall time.
struct op_figures {
    const char *row;
    int result = -1;
    unsigned long long ticks = 0;
    double wall_s = 0;
};

std::vector<op_figures> through_the_port(Board &board, const std::vector<BYTE> &image)
{
    std::vector<op_figures> all;
    struct programmer pg = {};
    struct port_error e;
    std::string device = board.device();
    if (bridge_open(&pg.port, device.c_str(), &e) != CB_OK)
        return all;
    pg.part = default_part();
    std::vector<BYTE> sig(3), data(2048);
    struct {
        const char *row;
        int (*op)(struct programmer *, const std::vector<BYTE> &, std::vector<BYTE> &);
    } ops[] = {
        { "idle", [](struct programmer *p, const std::vector<BYTE> &, std::vector<BYTE> &) { return idle(p); } },
        { "signature", [](struct programmer *p, const std::vector<BYTE> &, std::vector<BYTE> &d) { return signature(p, d.data()); } },
        { "erase", [](struct programmer *p, const std::vector<BYTE> &, std::vector<BYTE> &) { return erase(p); } },
        { "program", [](struct programmer *p, const std::vector<BYTE> &i, std::vector<BYTE> &) { return program(p, i.data(), PROGRAM_ALL); } },
        { "xread", [](struct programmer *p, const std::vector<BYTE> &, std::vector<BYTE> &d) { return xread(p, d.data()); } },
        { "verify", [](struct programmer *p, const std::vector<BYTE> &i, std::vector<BYTE> &) { return verify(p, i.data(), nullptr); } },
        { "blank", [](struct programmer *p, const std::vector<BYTE> &, std::vector<BYTE> &) { return blank(p); } },
        { "lock(1)", [](struct programmer *p, const std::vector<BYTE> &, std::vector<BYTE> &) { return lock(p, 1); } },
    };
    for (auto &o : ops) {
        op_figures f;
        f.row = o.row;
        unsigned long long t0 = 0, t1 = 0;
        board.inspect([&](const Board::seen &) { t0 = sim_ticks(); });
        auto w0 = std::chrono::steady_clock::now();
        f.result = o.op(&pg, image, strcmp(o.row, "signature") ? data : sig);
        f.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        board.inspect([&](const Board::seen &) { t1 = sim_ticks(); });
        f.ticks = t1 - t0;
        all.push_back(f);
    }
    struct port_fault pf;
    if (port_close(&pg.port, &pf) != 0)
        all.clear();
    return all;
}

// A row as the name of its figure lines: "program(2048)" as
// "program_2048".
std::string key_name(const char *row)
{
    std::string name = row;
    for (auto &c : name)
        if (c == '(' || c == ')')
            c = c == '(' ? '_' : ' ';
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

} // namespace

int main()
{
    sim_settings s;
    memset(&s, 0, sizeof s);
    s.virtual_clock = 1;
    s.keep_trace = 1;
    if (sim_start(&s) != 0) {
        fprintf(stderr, "chipburn-bridge-bench: %s\n", sim_error());
        return 1;
    }
    int status = 0;
    {
        Board board(BRIDGE_ELF);
        struct br_link link;
        std::string trouble;
        board.inspect([&](const Board::seen &seen) { trouble = seen.trouble; });
        if (!trouble.empty() || br_open(&link, board.device().c_str(), 0) != BR_OK) {
            fprintf(stderr, "chipburn-bridge-bench: no bridge: %s (%d)\n", trouble.c_str(),
                    br_state(&link)->result);
            br_close(&link);
            sim_stop();
            return 1;
        }
        std::mt19937 gen(2051);
        std::vector<BYTE> image(2048);
        for (auto &b : image)
            b = (BYTE)gen();

        const struct {
            const char *row;
            const BYTE *image;
        } rows[] = { { "signature", nullptr }, { "erase", nullptr }, { "program", image.data() },
                     { "xread", nullptr },     { "verify", nullptr }, { "blank", nullptr },
                     { "lock(1)", nullptr } };
        std::vector<figures> all;
        for (auto &r : rows)
            all.push_back(measure(board, &link, r.row, r.image));
        br_close(&link);
        const char *keep = getenv("CHIPBURN_BRIDGE_TRACE");
        if (keep && !save(keep, sim_trace())) {
            fprintf(stderr, "chipburn-bridge-bench: %s: cannot be written\n", keep);
            status = 1;
        }

        printf("The chip operations through the bridge: the firmware in simavr (ATmega328P, "
               "16 MHz), 115200 baud, the board's clock.\n\n");
        printf("%-10s %10s %12s %8s %9s %10s %7s\n", "operation", "bound ms", "measured ms", "ratio",
               "min wait", "worst us", "wall s");
        for (auto &f : all) {
            if (!f.ok) {
                printf("%-10s  failed: %s\n", f.row, f.why.c_str());
                status = 1;
                continue;
            }
            double q = (double)f.measured / f.bound;
            bool p = strcmp(f.row, "program") == 0;
            bool rd = !strcmp(f.row, "xread") || !strcmp(f.row, "verify") || !strcmp(f.row, "blank");
            bool ok = q >= 1.0 && (p ? q <= P_RATIO_MAX : rd ? q <= READ_RATIO_MAX : true);
            printf("%-10s %10.1f %12.1f %7.4f%s %9.4f%s %10.1f %6.2f%s\n", f.row, f.bound / TICKS_PER_MS,
                   f.measured / TICKS_PER_MS, q, mark(ok), f.min_ratio, mark(f.min_ratio >= 1.0),
                   f.worst_us, f.wall_s, mark(!p || f.wall_s <= P_WALL_S_MAX));
        }
        unsigned long long asked = cycles_of(119), exact = 0, total = 0, lo = ~0ull, hi = 0;
        for (auto &f : all) {
            if (!f.ok || strcmp(f.row, "erase") == 0)
                continue;
            for (unsigned long long w : f.prog) {
                total++;
                exact += w == asked;
                lo = w < lo ? w : lo;
                hi = w > hi ? w : hi;
            }
        }
        printf("\nPROG pulses of P and lock: %llu, %llu of them exactly the %llu cycles asked "
               "(%.2f us); %llu to %llu cycles%s\n",
               total, exact, asked, asked / 16.0, total ? lo : 0, hi, mark(exact == total));
        printf("\n");
        for (auto &f : all) {
            if (!f.ok)
                continue;
            std::string name = key_name(f.row);
            printf("%s_ratio %.5f\n", name.c_str(), (double)f.measured / f.bound);
            printf("%s_min_wait %.5f\n", name.c_str(), f.min_ratio);
            printf("%s_worst_us %.1f\n", name.c_str(), f.worst_us);
            printf("%s_wall_s %.3f\n", name.c_str(), f.wall_s);
        }
        printf("prog_pulses %llu\nprog_pulses_exact %llu\nprog_pulse_cycles %llu\n", total, exact, asked);

        // The operations as chipburn makes them on the bridge's port: the
        // chip is erased first, so blank and verify find what they should.
        std::vector<op_figures> ops = through_the_port(board, image);
        printf("\nThe operations of device/ on the bridge's port (chipburn -P serial:...), from the "
               "call to the return:\n\n");
        printf("%-10s %10s %12s %8s %7s\n", "operation", "bound ms", "measured ms", "ratio", "wall s");
        if (ops.empty()) {
            printf("the port could not be opened or closed\n");
            status = 1;
        }
        for (auto &f : ops) {
            static contract_step st[CONTRACT_STEPS];
            char err[160];
            int n = strcmp(f.row, "idle") ? contract_expand(f.row, image.data(), st, CONTRACT_STEPS, err, sizeof err) : 0;
            bool want_ok = strcmp(f.row, "blank") != 0; // the chip holds the image by then
            if (f.result != (want_ok ? CB_OK : CB_DIFFER))
                status = 1;
            if (n <= 0) {
                printf("%-10s %10s %12.1f %8s %7.2f\n", f.row, "-", f.ticks / TICKS_PER_MS, "-", f.wall_s);
                continue;
            }
            double bound = (double)contract_ticks(st, n);
            printf("%-10s %10.1f %12.1f %8.4f %7.2f\n", f.row, bound / TICKS_PER_MS, f.ticks / TICKS_PER_MS,
                   f.ticks / bound, f.wall_s);
        }
        printf("\n");
        for (auto &f : ops) {
            std::string name = key_name(f.row);
            printf("port_%s_ms %.1f\n", name.c_str(), f.ticks / TICKS_PER_MS);
        }
    }
    sim_stop();
    return status;
}
