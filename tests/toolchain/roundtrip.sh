#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The round trip through a real 8051 toolchain, as one test: SDCC builds
# knight.c for the AT89C2051; on the simulated bench chipburn loads the
# compiler's Intel HEX file (L), programs (P) and verifies (V) the chip,
# clears memory (Z), reads the chip back (R) and saves it as Intel HEX (S).
# Then s51 runs the compiler's file and the saved one; what the firmware
# does must be the same: the values it puts on P1, with their times (a VCD
# of the port), what it sends on the serial line (its light pattern and the
# sum of its whole code memory) and the processor's state at the end.
#
# Usage: roundtrip.sh SDCC S51 CHIPBURN-SIM SOURCE-DIR WORK
set -eu
sdcc=$1
s51=$2
sim=$3
src=$4
work=$5

fail() {
    echo "round trip: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$src/knight.c" firmware.c

# The compiler's own image, built as the documentation says.
"$sdcc" -mmcs51 --code-size 2048 firmware.c > sdcc.log 2>&1 || { cat sdcc.log >&2; fail "sdcc failed"; }
[ -s firmware.ihx ] || fail "sdcc wrote no firmware.ihx"

# Z first: what no record names is then the erased value, as on a chip.
printf '%s\n' '' z '' l firmware.ihx '' p '' v '' z '' r '' s back.hex '' x '' |
    CHIPBURN_SIM_CLOCK=virtual "$sim" 1 > bench.log 2>&1 || fail "chipburn-sim ended with status $?"
expect_in_order() {
    rest=$(cat bench.log)
    for text in "$@"; do
        case $rest in
        *"$text"*) rest=${rest#*"$text"} ;;
        *) fail "bench.log lacks, after what came before: $text" ;;
        esac
    done
}
expect_in_order "Nome del file: File Caricato in memoria!" \
    "Ho programmato il Chip!" "Verifica OK!" "Memoria caricata con FF!" \
    "Contenuto del Chip trasferito in memoria!" "Nome del File: File salvato!"

# The saved file: 128 records of 16 bytes and the end record, CR LF.
[ "$(wc -l < back.hex)" -eq 129 ] || fail "back.hex has $(wc -l < back.hex) lines, not 129"
[ "$(tr -d '\r' < back.hex | tail -n 1)" = ":00000001FF" ] || fail "back.hex does not end with :00000001FF"
# Byte for byte, as objcopy reads the two files: the compiler's over 0xFF,
# the saved one, and the chip itself.
objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x800 firmware.ihx want.bin
objcopy -I ihex -O binary back.hex back.bin
head -c 2048 at89c2051.sim > chip.bin
cmp want.bin back.bin || fail "back.hex holds other bytes than firmware.ihx"
cmp want.bin chip.bin || fail "the chip holds other bytes than firmware.ihx"

# s51, the 8051 simulator of sdcc-ucsim, a CMOS 8051 at its 11.0592 MHz:
# a fixed number of instructions, far more than the firmware needs to reach
# its final loop, with a VCD of P1 (SFR 0x90) and the serial output caught.
simulate() {
    rm -f p1.vcd serial.out
    printf '%s\n' 'set hw vcd[0] output "p1.vcd"' 'set hw vcd[0] add sfr[0x90]' \
        'set hw vcd[0] start' 'step 200000' 'set hw vcd[0] stop' 'info registers' 'quit' |
        timeout 120 "$s51" -t C51 -S out=serial.out "$1" > "$2.log" 2>&1 ||
        fail "s51 on $1 ended with status $?"
    mv serial.out "$2.serial"
    # Less what differs by the file's name and form, the host's time and the
    # VCD's date.
    grep -v -e 'Loading from' -e 'words read from' -e 'Host usage' "$2.log" > "$2.state"
    sed -n '/enddefinitions/,$p' p1.vcd > "$2.p1"
}
simulate firmware.ihx compiled
simulate back.hex saved

# The firmware ran: its 16 steps and the sum of the 2048 bytes of code.
sum=$(od -An -v -tu1 want.bin | awk '{ for (i = 1; i <= NF; i++) s += $i }
    END { printf "%02x%02x", s % 256, int(s / 256) % 256 }')
want_serial="01020408102040804020100804020181$sum"
got=$(od -An -v -tx1 compiled.serial | tr -d ' \n')
[ "$got" = "$want_serial" ] || fail "serial output of the compiler's file: $got, not $want_serial"
[ "$(grep -c '^b' compiled.p1)" -eq 18 ] || fail "P1 took $(grep -c '^b' compiled.p1) values, not 18"
grep -q 'SJMP' compiled.state || fail "s51 did not stop in the final loop"

cmp compiled.serial saved.serial || fail "serial output differs"
cmp compiled.p1 saved.p1 || fail "P1 differs: diff compiled.p1 saved.p1"
cmp compiled.state saved.state || fail "the processor's state differs: diff compiled.state saved.state"
echo "round trip: the saved file runs as the compiler's ($(grep -c '^#' compiled.p1) P1 events, serial $got)"
