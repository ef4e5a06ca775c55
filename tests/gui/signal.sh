#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# chipburn-gui ends on SIGTERM with status 143, as the other programs do,
# once its window is up (its log's first line written).
# Usage: signal.sh GUI WORK
set -eu
gui=$1
work=$2
rm -rf "$work"
mkdir -p "$work/config"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen "$gui" --log "$work/gui.log" \
    >"$work/out" 2>&1 &
pid=$!
n=0
until [ -s "$work/gui.log" ]; do
    n=$((n + 1))
    [ "$n" -le 200 ] || { echo "no log line after 20 s" >&2; kill "$pid"; exit 1; }
    sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 143 ] || { cat "$work/out" >&2; echo "status $status, not 143" >&2; exit 1; }
grep -q "15" "$work/gui.log" || { echo "the signal is not in the log" >&2; exit 1; }
