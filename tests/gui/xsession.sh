#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# chipburn-gui as an operator drives it, in a real X server: Xvfb on a
# display it picks itself, keys typed through XTEST (xdotool), in English.
# Start the window, choose the simulated bench and its chip file from the
# port list, connect (the power-up dialog: Enter), open an Intel HEX file
# through the file dialog, Write, wait for "Verify OK" in the log, quit
# (the power-down dialog: Enter). The chip file then holds the image and
# the window's exit status is 0. With SHOTS=DIR, screenshots go there.
# Usage: xsession.sh GUI LOCALEDIR WORK
set -eu
gui=$1
localedir=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() {
    echo "FAIL: $*" >&2
    [ -f gui.log ] && sed 's/^/  log: /' gui.log >&2
    [ -f gui.err ] && sed 's/^/  err: /' gui.err >&2
    exit 1
}

xpid=""
gpid=""
cleanup() {
    [ -n "$gpid" ] && kill "$gpid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

# Xvfb writes its display number to fd 3 once it is ready.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x900x24 3>display 2>xvfb.log &
xpid=$!
n=0
while [ ! -s display ]; do
    n=$((n + 1))
    [ "$n" -le 100 ] || fail "Xvfb did not start: $(cat xvfb.log)"
    sleep 0.1
done
DISPLAY=:$(cat display)
export DISPLAY

# The image: 2048 bytes that are not all alike, as objcopy writes Intel HEX.
awk 'BEGIN { for (i = 0; i < 2048; i++) printf "%c", (i * 7 + 3) % 251 + 1 }' >fw.bin
objcopy -I binary -O ihex fw.bin fw.hex

mkdir config
env XDG_CONFIG_HOME="$work/config" LANGUAGE=en LC_ALL=C.UTF-8 CHIPBURN_LOCALEDIR="$localedir" \
    CHIPBURN_SIM_CLOCK=virtual "$gui" --log gui.log >gui.out 2>gui.err &
gpid=$!

# wait_for WHAT COMMAND...: up to 20 s.
wait_for() {
    what=$1
    shift
    n=0
    until "$@" >/dev/null 2>&1; do
        n=$((n + 1))
        [ "$n" -le 200 ] || fail "no $what"
        kill -0 "$gpid" 2>/dev/null || fail "chipburn-gui ended before $what"
        sleep 0.1
    done
}
window() {
    xdotool search --onlyvisible --name "$1" | head -n 1
}
has_window() {
    [ -n "$(window "$1")" ]
}
focus() {
    wait_for "window $1" has_window "$1"
    xdotool windowfocus --sync "$(window "$1")"
}
keys() {
    xdotool key --delay 60 "$@"
}
shot() {
    [ -n "${SHOTS:-}" ] || return 0
    sleep 0.3
    import -window root "$SHOTS/$1.png"
}
in_log() {
    grep -qF "$1" gui.log
}

focus "^chipburn-gui"
# The port list (Alt+O, its label's key): the last entry is the bench;
# then the chip file's field.
keys alt+o End Tab ctrl+a
xdotool type --delay 20 "$work/chip.sim"
keys ctrl+k
wait_for "power-up dialog" has_window "START-UP"
shot gui-power-up
focus "START-UP"
keys Return
wait_for "confirmed power-up" in_log "Start-up procedure confirmed."

focus "^chipburn-gui"
keys ctrl+o
wait_for "file dialog" has_window "Open a file"
focus "Open a file"
xdotool type --delay 20 "$work/fw.hex"
keys Return
wait_for "loaded file" in_log "Loaded $work/fw.hex"

focus "fw.hex"
keys ctrl+w
wait_for "Verify OK" in_log "Verify OK"
shot gui-write
focus "fw.hex"
keys ctrl+q
wait_for "power-down dialog" has_window "SHUT-DOWN"
focus "SHUT-DOWN"
keys Return

n=0
while kill -0 "$gpid" 2>/dev/null; do
    n=$((n + 1))
    [ "$n" -le 100 ] || fail "chipburn-gui did not end after the power-down dialog"
    sleep 0.1
done
wait "$gpid" || fail "chipburn-gui: exit status $?"
gpid=""

# The chip file: the image and an unlocked chip.
head -c 2048 chip.sim | cmp -s - fw.bin || fail "the chip file does not hold the image"
[ "$(wc -c <chip.sim)" -eq 2049 ] || fail "the chip file is not 2049 bytes"
[ "$(tail -c 1 chip.sim | od -An -tu1 | tr -d ' ')" = 0 ] || fail "the chip is locked"
for line in "Chip erased" "Programmed 2048 bytes" "Verify OK" "Port closed."; do
    in_log "$line" || fail "not in the log: $line"
done
echo "PASS: chipburn-gui under Xvfb: bench chosen, fw.hex opened, written, verified"
