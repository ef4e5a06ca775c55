#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The programs without GoogleTest: with the tests off and GoogleTest hidden
# from CMake, the whole default build succeeds and chipburn-sim answers J
# and X; with the tests on, configure stops and says what to do.
# Usage: no_gtest.sh CMAKE SOURCE BUILD
set -eu
cmake=$1
src=$2
build=$3
rm -rf "$build"
mkdir -p "$build"

if "$cmake" -S "$src" -B "$build/on" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    >"$build/on.log" 2>&1; then
  echo "configure with the tests on and no GoogleTest succeeded" >&2
  exit 1
fi
grep -q "CHIPBURN_TESTS=OFF" "$build/on.log" || {
  cat "$build/on.log" >&2
  echo "configure failed without naming CHIPBURN_TESTS=OFF" >&2
  exit 1
}

"$cmake" -S "$src" -B "$build/off" -DCHIPBURN_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$build/off.log" 2>&1 &&
  "$cmake" --build "$build/off" -j2 >>"$build/off.log" 2>&1 || {
  cat "$build/off.log" >&2
  echo "the build with the tests off failed" >&2
  exit 1
}
[ ! -e "$build/off/CTestTestfile.cmake" ] || { echo "tests configured with the tests off" >&2; exit 1; }

cd "$build"
status=0
printf '%s\n' '' j '' x '' | "$build/off/sim/chipburn-sim" 1 >sim.out 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat sim.out >&2; echo "chipburn-sim: status $status" >&2; exit 1; }
for text in "signature byte 1:  1E" "signature byte 2:  21" "signature byte 3:  FF" \
    "PROCEDURA DI CHIUSURA"; do
  grep -qF "$text" sim.out || { cat sim.out >&2; echo "not in the output: $text" >&2; exit 1; }
done
