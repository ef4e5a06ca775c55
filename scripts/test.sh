#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds everything twice, plainly and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds; then
# fuzzes the whole program for about a minute (build-fuzz, clang).
# Warnings are errors here. CHIPBURN_JOBS (default: every processor) caps
# the parallel jobs of the builds and of ctest.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" test
jobs=${CHIPBURN_JOBS:-$(nproc)}
for cfg in build:OFF build-asan:ON; do
  dir="$root/${cfg%%:*}"
  cmake -S "$root" -B "$dir" -DCHIPBURN_TESTS=ON -DCHIPBURN_WERROR=ON \
    -DCHIPBURN_SANITIZE="${cfg##*:}" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
done
sh "$root/tests/fuzz/run.sh"
