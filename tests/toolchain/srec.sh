#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Motorola S-records against the real tools, on the simulated bench. From
# one image srec_cat writes S19 (its own form: a count record, no end
# record), S28 and S37 (with end records; CR LF for the S37), and a file
# with neither count nor end record; objcopy writes S1 and S3 records of
# two lengths; srec_cat also writes a file with gaps. chipburn-sim's L
# reads each after Z and S saves memory raw: the bytes must be the image's
# (for the gapped file, over 0xFF), and the file with neither record must
# be refused with its reason and change nothing. Then chipburn's own S19
# save is read back by srec_cat (without a warning) and by objcopy byte
# for byte, and is the very text srec_cat writes with chipburn's header,
# 16 bytes a record, an S9 and CR LF. Last, the same for the 4096 bytes of
# an AT89C4051.
#
# Usage: srec.sh SREC_CAT CHIPBURN-SIM WORK
set -eu
srec_cat=$1
sim=$2
work=$3

fail() {
    echo "S-records: $*" >&2
    exit 1
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"

# n bytes of every value, in an order of their own.
pattern() {
    i=0
    while [ "$i" -lt "$1" ]; do
        printf "\\$(printf %03o $(((i * 7 + i / 256) % 256)))"
        i=$((i + 1))
    done
}
pattern 2048 > want.bin

"$srec_cat" want.bin -binary -o sc.s19 -motorola
"$srec_cat" want.bin -binary -o sc.s28 -motorola -address-length=3 -execution-start-address=0
"$srec_cat" want.bin -binary -o sc.s37 -motorola -address-length=4 -disable=data-count \
    -execution-start-address=0 -crlf
"$srec_cat" want.bin -binary -o open.s19 -motorola -disable=data-count
objcopy -I binary -O srec want.bin oc.srec
objcopy -I binary -O srec --srec-forceS3 --srec-len=32 want.bin oc3.mot
gaps="-generate 0x100 0x180 -repeat-string chipburn -generate 0x7F0 0x800 -constant 0x5A"
"$srec_cat" $gaps -o gaps.s19 -motorola
"$srec_cat" '(' $gaps ')' -fill 0xFF 0 0x800 -o gaps.bin -binary
cp sc.s19 FIRMWARE.DAT # told by its first line

# What each file says of itself: the kinds of record that make the case.
kinds() {
    tr -d '\r' < "$1" | cut -c1-2 | sort -u | tr '\n' ' '
}
[ "$(kinds sc.s19)" = "S0 S1 S5 " ] || fail "sc.s19 holds $(kinds sc.s19)"
[ "$(kinds sc.s28)" = "S0 S2 S5 S8 " ] || fail "sc.s28 holds $(kinds sc.s28)"
[ "$(kinds sc.s37)" = "S0 S3 S7 " ] || fail "sc.s37 holds $(kinds sc.s37)"
[ "$(kinds open.s19)" = "S0 S1 " ] || fail "open.s19 holds $(kinds open.s19)"
[ "$(kinds oc3.mot)" = "S0 S3 S7 " ] || fail "oc3.mot holds $(kinds oc3.mot)"
grep -q "$(printf '\r')" sc.s37 || fail "sc.s37 has no CR LF"

loads="sc.s19 sc.s28 sc.s37 oc.srec oc3.mot FIRMWARE.DAT gaps.s19"
{
    printf '\n'
    for f in $loads; do
        printf 'z\n\nl\n%s\n\ns\n%s.back\n\n' "$f" "$f"
    done
    printf 'l\nopen.s19\n\ns\nopen.back\n\n' # refused: memory holds gaps.s19
    printf 'z\n\nl\nwant.bin\n\ns\nout.s19\n\n'
    printf 'x\n\n'
} > keys.txt
CHIPBURN_SIM_CLOCK=virtual "$sim" 1 < keys.txt > bench.log 2>&1 || fail "chipburn-sim ended with status $?"

loaded=$(grep -c 'File Caricato in memoria!' bench.log) || true
[ "$loaded" -eq 8 ] || fail "bench.log shows $loaded loads, not 8"
grep -q "Errore nell'apertura o lettura del file.
Fine del file senza il record di fine (S9, S8 o S7)." bench.log ||
    fail "open.s19 was not refused for its missing end record"
for f in $loads; do
    want=want.bin
    [ "$f" = gaps.s19 ] && want=gaps.bin
    cmp "$want" "$f.back" || fail "L of $f gave other bytes than $want"
done
cmp gaps.bin open.back || fail "the refused open.s19 changed memory"

# chipburn's save, as the tools read it and as srec_cat writes it.
"$srec_cat" out.s19 -motorola -o srec_cat.bin -binary 2> srec_cat.err || fail "srec_cat cannot read out.s19"
[ ! -s srec_cat.err ] || fail "srec_cat on out.s19: $(cat srec_cat.err)"
cmp want.bin srec_cat.bin || fail "srec_cat reads other bytes from out.s19"
objcopy -I srec -O binary out.s19 objcopy.bin
cmp want.bin objcopy.bin || fail "objcopy reads other bytes from out.s19"
"$srec_cat" want.bin -binary -o ref.s19 -motorola -header=chipburn -disable=data-count \
    -output-block-size=16 -execution-start-address=0 -crlf
cmp ref.s19 out.s19 || fail "out.s19 is not the text srec_cat writes (diff ref.s19 out.s19)"
[ "$(wc -l < out.s19)" -eq 130 ] || fail "out.s19 has $(wc -l < out.s19) lines, not 130"

# The AT89C4051: an S37 file of its 4096 bytes in, S19 out.
pattern 4096 > want4k.bin
"$srec_cat" want4k.bin -binary -o in4k.s37 -motorola -address-length=4
printf '\nz\n\nl\nin4k.s37\n\ns\nback4k.bin\n\ns\nout4k.s19\n\nx\n\n' |
    CHIPBURN_SIM_CLOCK=virtual CHIPBURN_SIM_PART=at89c4051 "$sim" -p at89c4051 1 > bench4k.log 2>&1 ||
    fail "chipburn-sim -p at89c4051 ended with status $?"
cmp want4k.bin back4k.bin || fail "L of in4k.s37 gave other bytes"
objcopy -I srec -O binary out4k.s19 objcopy4k.bin
cmp want4k.bin objcopy4k.bin || fail "objcopy reads other bytes from out4k.s19"
"$srec_cat" want4k.bin -binary -o ref4k.s19 -motorola -header=chipburn -disable=data-count \
    -output-block-size=16 -execution-start-address=0 -crlf
cmp ref4k.s19 out4k.s19 || fail "out4k.s19 is not the text srec_cat writes"
echo "S-records: 8 files of srec_cat and objcopy loaded, 1 refused; the saves as srec_cat writes them"
