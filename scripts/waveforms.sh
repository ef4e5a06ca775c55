#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the pictures of doc/waveforms.md from a fresh bench run: chipburn-sim
# on the virtual clock starts, loads an image, erases (C), programs (P) and
# reads (R) the chip and leaves, writing a trace and a VCD; the trace gives
# the moments to show, and GTKWave under Xvfb draws each window of the VCD,
# with the datasheet's limits as named markers, into a PNG.
#
# Usage: scripts/waveforms.sh [BUILD_DIR]   (default: build)
# Needs gtkwave, xvfb (xvfb-run), xdotool, imagemagick and python3.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sim=$build/sim/chipburn-sim
out=$root/doc/waveforms
for tool in gtkwave xvfb-run xdotool import python3; do
  command -v $tool >/dev/null || { echo "waveforms.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$sim" ] || { echo "waveforms.sh: no $sim (build it first)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d /tmp/chipburn-waves.XXXXXX)
trap 'rm -rf "$work"' EXIT INT TERM

cd "$work"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 37 + 11) & 0xFF for i in range(2048)))' > image.bin
printf '\nl\nimage.bin\n\nc\n\np\n\nr\n\nx\n\n' > keys
CHIPBURN_SIM_CLOCK=virtual CHIPBURN_SIM_TRACE=run.trace CHIPBURN_SIM_VCD=run.vcd \
  "$sim" 1 < keys > run.out 2>&1

# One Tcl script per picture, from the trace: name.tcl for name.png.
python3 - <<'PY'
NS = 1e9 / 1193182  # ns per tick, as the VCD's timescale is 1 ns

acc = []  # (tick, "W C 07")
for line in open("run.trace"):
    tick, what = line.rstrip("\n").split(" ", 1)
    if not what.startswith("!"):
        acc.append((int(tick), what))

def find(what, start=0):
    for i in range(start, len(acc)):
        if acc[i][1] == what:
            return i
    raise SystemExit("waveforms.sh: no '%s' in the trace" % what)

def prog_fall(start):
    """the next control write with PROG (bit 2) low after one with it high"""
    ctrl = None
    for i in range(start, len(acc)):
        w = acc[i][1]
        if w.startswith("W C"):
            v = int(w[4:], 16)
            if ctrl is not None and ctrl & 4 and not v & 4:
                return i
            ctrl = v
    raise SystemExit("waveforms.sh: no PROG pulse in the trace")

def ns(tick):
    return int(tick * NS)

ADAPTER = ["XTAL1", "PROG", "LATCH_CLK", "SELECT_IN", "DIR_IN", "RST_ON", "RST_12V",
           "P3_3", "P3_4", "P3_5", "P3_7"]
DATA = ["P1_%d" % b for b in range(7, -1, -1)]

def picture(name, signals, t0, t1, markers):
    with open(name + ".tcl", "w") as f:
        f.write("gtkwave::addSignalsFromList {%s}\n" % " ".join(signals))
        f.write("gtkwave::setZoomRangeTimes %d %d\n" % (ns(t0), ns(t1)))
        for letter, (tick, text) in zip("ABCDEFGH", markers):
            f.write('gtkwave::setNamedMarker %s %d "%s"\n' % (letter, ns(tick), text))

sig = lambda names, scope="adapter": ["%s.%s" % (scope, n) for n in names]

# Start-up: reset from the power-on state to idle.
latch_up = find("W C 0F")
picture("startup", sig(["XTAL1", "PROG", "LATCH_CLK", "SELECT_IN", "DIR_IN", "RST_ON",
                        "RST_12V", "PC_DRIVES"] + DATA),
        0, acc[latch_up][0] + 12200,
        [(acc[latch_up][0], "latch takes F7: RST 0 V")])

# Erase: mode 8 latched, RST to 12 V, the 10 ms PROG pulse.
mode8 = find("W D 08")
fall = prog_fall(mode8)
rise = fall + 1
rst12 = mode8 + 2  # the latch clock that takes 08: RST to 12 V
picture("erase", sig(["PROG", "LATCH_CLK", "RST_ON", "RST_12V", "P3_3", "P3_4", "P3_5",
                      "P3_7"]),
        acc[rst12][0] - 3000, acc[rise][0] + 3000,
        [(acc[rst12][0], "RST 12 V"), (acc[fall][0], "PROG falls"),
         (acc[fall][0] + 11931, "+10 ms: erase min")])

# One programmed byte: the second of P (address 1).
mode7 = find("W D 07")
fall0 = prog_fall(mode7)
fall1 = prog_fall(fall0 + 1)
data1 = fall1 - 1
data2 = prog_fall(fall1 + 1) - 1
rise1 = fall1 + 1
both = sig(["XTAL1", "PROG", "DIR_IN", "PC_DRIVES", "RST_ON", "RST_12V"]) + \
       sig(["BUSY", "A0", "A1"], "chip") + sig(DATA)
picture("byte", both, acc[data1][0] - 200, acc[data2][0] + 200,
        [(acc[fall1][0], "PROG pulse"), (acc[rise1][0] + 2386, "+2.0 ms: XTAL1 may rise")])
picture("pulse", both, acc[data1][0] - 20, acc[rise1][0] + 60,
        [(acc[data1][0], "byte on the lines"), (acc[fall1][0], "PROG falls"),
         (acc[fall1][0] + 131, "+110 us: PROG max")])

# One byte read: the second of R (address 1).
mode3 = find("W D 13")
read1 = [i for i in range(mode3, len(acc)) if acc[i][1].startswith("R D")][1]
read2 = [i for i in range(read1 + 1, len(acc)) if acc[i][1].startswith("R D")][0]
picture("read", sig(["XTAL1", "PROG", "DIR_IN", "PC_DRIVES", "CHIP_DRIVES", "RST_ON",
                     "RST_12V"]) + sig(["A0", "A1"], "chip") + sig(DATA),
        acc[read1][0] - 30, acc[read2][0] + 30,
        [(acc[read1][0], "address 1 read"), (acc[read2][0], "address 2 read")])
PY

printf 'hide_sst 1\nsplash_disable 1\ninitial_window_x 1400\ninitial_window_y 640\n' > gtkwaverc
for tcl in *.tcl; do
  name=${tcl%.tcl}
  # GTKWave draws the window once the script has run; the picture is the
  # window's, with the menus and the empty rows below the traces cut off.
  xvfb-run -a -s "-screen 0 1600x900x24" sh -c '
    gtkwave -r gtkwaverc -S "$1" run.vcd > "$2.log" 2>&1 &
    pid=$!
    w=$(xdotool search --sync --onlyvisible --name "GTKWave" | head -1)
    sleep 2
    import -window "$w" "$2.full.png"
    kill $pid' sh "$tcl" "$name"
  convert "$name.full.png" -crop 1400x520+0+100 +repage "$out/$name.png"
  echo "doc/waveforms/$name.png"
done
