#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check_names.py on a small tree of its own: two folders that define the
# same function (found, with both files), and two that both supply a
# platform function (outp: by design, not found). Usage: fixture.sh ROOT
set -e
root=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/platform/linux" "$tmp/pc" "$tmp/a" "$tmp/b" "$tmp/build"
for h in platform/platform.h platform/msg.h platform/types.h pc/pc.h platform/linux/ppdev.h; do
  cp "$root/$h" "$tmp/$h"
done
printf 'void twice(void) {}\nvoid outp(void) {}\nvoid only_a(void) {}\n' >"$tmp/a/x.cpp"
printf 'void twice(void) {}\nvoid outp(void) {}\n' >"$tmp/b/y.cpp"
entries=""
for src in a/x.cpp b/y.cpp; do
  obj="$(basename "$src").o"
  c++ -c "$tmp/$src" -o "$tmp/build/$obj"
  entries="$entries${entries:+,}{\"directory\": \"$tmp/build\", \"file\": \"$tmp/$src\", \"command\": \"c++ -c $tmp/$src -o $obj\"}"
done
echo "[$entries]" >"$tmp/build/compile_commands.json"

status=0
out=$(python3 "$root/tests/names/check_names.py" "$tmp" "$tmp/build") || status=$?
echo "$out"
[ "$status" -eq 1 ] || { echo "expected exit status 1, got $status"; exit 1; }
echo "$out" | grep -qx 'twice: a/x.cpp, b/y.cpp' || { echo "twice not reported"; exit 1; }
if echo "$out" | grep -q 'outp\|only_a'; then
  echo "a platform function or a single definition reported"
  exit 1
fi
