#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The documentation's example from SDCC to the chip (the shell snippet of
# doc/scripting.md that begins with sdcc, the same in README.md), run as written
# with chipburn-sim standing in for chipburn: the chip must then hold what
# the compiler made of knight.c, and the run must have verified it.
#
# Usage: doc_example.sh SDCC CHIPBURN-SIM SOURCE-DIR WORK
set -eu
sdcc=$1
sim=$2
src=$3
work=$4

fail() {
    echo "documentation example: $*" >&2
    exit 1
}

# The ```sh block of a Markdown file that begins with sdcc.
sdcc_snippet() {
    awk '/^```sh$/ { in_block = 1; block = ""; next }
         /^```$/ && in_block { in_block = 0; if (block ~ /^sdcc /) found = block; next }
         in_block { block = block $0 "\n" }
         END { printf "%s", found }' "$1"
}

rm -rf "$work"
mkdir -p "$work/bin"
cd "$work"
sdcc_snippet "$src/doc/scripting.md" > example.sh
sdcc_snippet "$src/README.md" > readme.sh
[ -s example.sh ] || fail "doc/scripting.md shows no snippet that begins with sdcc"
cmp example.sh readme.sh || fail "README.md and doc/scripting.md show different examples"
[ "$(wc -l < example.sh)" -eq 2 ] || fail "the example is not two lines"

cp "$src/tests/toolchain/knight.c" firmware.c
ln -s "$sim" bin/chipburn
ln -s "$(command -v "$sdcc")" bin/sdcc
PATH="$work/bin:/usr/bin:/bin" CHIPBURN_SIM_CLOCK=virtual sh -e example.sh < /dev/null ||
    fail "the example ended with status $?"
grep -q 'File Caricato in memoria!' chipburn.log || fail "L did not load firmware.ihx"
grep -q 'Verifica OK!' chipburn.log || fail "the chip did not verify"
objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x800 firmware.ihx want.bin
head -c 2048 at89c2051.sim > chip.bin
cmp want.bin chip.bin || fail "the chip does not hold firmware.ihx"
echo "documentation example: firmware.c compiled, programmed and verified"
