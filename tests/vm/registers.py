# SPDX-License-Identifier: GPL-2.0-or-later
"""Compares the register accesses that QEMU logged for the guest's parallel
port with the bench traces of the same runs.

Usage: registers.py QEMU_LOG GUEST_LOG BENCH_DIR

GUEST_LOG names, in its "@port NAME" lines, the runs that claimed the port,
in order; BENCH_DIR holds NAME.trace, chipburn-sim's trace of session NAME.
"holder" is a program that only claims the port.

Under ppdev the kernel adds what the bench does not have:
- a claim writes the control register twice (0x1C): it restores the
  port's state (lines 0x0C) and turns on its interrupt enable, bit 4, which
  then stays in every control write (no line depends on it);
- a change of direction (PPDATADIR) is a write of its own, before the
  control write that follows: the old lines with the new bit 5.
Everything the module's probe did at load comes before the first claim and
is not compared. Exit status 0 when the logs agree, 1 otherwise."""
import re
import sys

CLAIM = [("W", "C", 0x1C), ("W", "C", 0x1C)]
IRQ_ENABLE = 0x10
REVERSE = 0x20
LINES = 0x0F
REGISTER = {0: "D", 2: "C", 1: "S"}


def qemu_accesses(path):
    pat = re.compile(r"parallel_ioport_(read|write) \S+ \[\w+\] addr 0x([0-9a-f]+) val 0x([0-9a-f]+)")
    out = []
    with open(path) as f:
        for line in f:
            m = pat.search(line)
            if m:
                rw = "R" if m.group(1) == "read" else "W"
                out.append((rw, REGISTER.get(int(m.group(2), 16), m.group(2)), int(m.group(3), 16)))
    return out


def expected_run(trace_path):
    """The bench trace of one run as the kernel puts it on the bus."""
    out = list(CLAIM)
    ctrl = CLAIM[-1][2]
    direction = None  # none set since the claim
    if trace_path is None:
        return out
    with open(trace_path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 4 or parts[1] == "!":
                continue
            rw, reg, value = parts[1], parts[2], int(parts[3], 16)
            if reg == "C" and rw == "W":
                d = value & REVERSE
                if d != direction:
                    ctrl = (ctrl & ~REVERSE) | d
                    out.append(("W", "C", ctrl))
                    direction = d
                ctrl = (ctrl & ~LINES) | (value & LINES)
                out.append(("W", "C", ctrl))
            else:
                out.append((rw, reg, value))
    return out


def show(a):
    return "%s %s %02X" % a


def main():
    qemu_log, guest_log, bench = sys.argv[1:4]
    got = qemu_accesses(qemu_log)
    want, owner = [], []
    with open(guest_log, errors="replace") as f:
        runs = [l.split()[1] for l in f if l.startswith("@port ")]
    for name in runs:
        run = expected_run(None if name == "holder" else "%s/%s.trace" % (bench, name))
        want += run
        owner += ["%s, its access %d" % (name, i) for i in range(len(run))]
    start = len(got) - len(want)
    if start >= 0 and got[start:] == want:
        print("registers: %d accesses of %d runs agree with the bench (%d of the probe before)"
              % (len(want), len(runs), start))
        return 0
    # Where did they part? Align at the first run's beginning.
    head = want[:8]
    first = next((i for i in range(len(got)) if got[i:i + len(head)] == head), 0)
    for i in range(max(len(want), len(got) - first)):
        g = got[first + i] if first + i < len(got) else None
        w = want[i] if i < len(want) else None
        if g != w:
            print("registers: QEMU's access %d is %s, the bench's %s, in %s"
                  % (first + i, show(g) if g else "missing", show(w) if w else "none",
                     owner[i] if i < len(owner) else "no run"))
            for j in range(max(0, i - 3), min(i + 4, len(want))):
                gj = got[first + j] if first + j < len(got) else None
                print("  %6d  qemu %-9s bench %s" % (j, show(gj) if gj else "-", show(want[j])))
            break
    print("registers: %d accesses logged after the probe, %d expected" % (len(got) - first, len(want)))
    return 1


if __name__ == "__main__":
    sys.exit(main())
