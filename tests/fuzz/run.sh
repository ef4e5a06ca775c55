#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Fuzzes the whole program on the bench for a bounded time: builds
# build-fuzz with clang (libFuzzer, AddressSanitizer, UndefinedBehavior-
# Sanitizer), runs chipburn_fuzz from the seed sessions in corpus/ for
# CHIPBURN_FUZZ_SECONDS (60) and prints how many inputs ran. A crash, a hang
# (an input over 20 s), a sanitizer report or a file written outside the
# scratch folder fails; the input that did it is kept in
# build-fuzz/artifacts/.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"
seconds=${CHIPBURN_FUZZ_SECONDS:-60}

work=$(mktemp -d "${TMPDIR:-/tmp}/chipburn-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/run" "$work/corpus"
ignore="$root/tests/fuzz/hot-loop.txt"
flags="-fsanitize=fuzzer-no-link -fsanitize-coverage-ignorelist=$ignore -fsanitize-ignorelist=$ignore"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCHIPBURN_SANITIZE=ON -DCHIPBURN_FUZZ=ON >"$work/build.log" 2>&1 &&
  cmake --build "$build" -j"${CHIPBURN_JOBS:-$(nproc)}" --target chipburn_fuzz >>"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; exit 1; }

rm -rf "$build/artifacts"
mkdir -p "$build/artifacts"

status=0
CHIPBURN_FUZZ_DIR="$work/run" "$build/tests/fuzz/chipburn_fuzz" \
  -max_total_time="$seconds" -timeout=20 -max_len=1024 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build/artifacts/" \
  "$work/corpus" "$root/tests/fuzz/corpus" >"$work/log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
echo "fuzz: ${runs:-?} inputs in ${seconds} s, $(ls "$work/corpus" | wc -l) new corpus entries"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log" >&2
  echo "fuzz: failed (status $status); inputs in $build/artifacts/" >&2
  exit 1
fi
# The run folder holds the scratch folder and nothing else.
extra=$(ls -A "$work/run" | grep -vx scratch || true)
if [ -n "$extra" ]; then
  echo "fuzz: written outside the scratch folder: $extra" >&2
  exit 1
fi
