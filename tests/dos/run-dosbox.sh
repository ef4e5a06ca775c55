#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs CHIPBURN.COM under DOSBox, headless, in scripted sessions, and leaves
# what they wrote in WORK for dos_tests to check.
# Usage: run-dosbox.sh DOSBOX CHIPBURN.COM PCSTATE.COM WORK
#
# DOSBox's BIOS has LPT1 at 0x378 and no LPT2. No chip answers on its LPT1:
# the data register reads back the last byte written to it, which for the
# read modes is the latched mode code with the RST bit, 0x13 (code) and
# 0x10 (signature).
# WORK is drive C:. RUN.BAT runs, in this order:
#   PCSTATE (vectors, timer mode, clock, screen) before anything else;
#   CHIPBURN 2 (absent port), then PCSTATE;
#   CHIPBURN /? and CHIPBURN --version, then PCSTATE;
#   CHIPBURN 1 with FIRST.KEY: S before any command fills the buffer;
#   CHIPBURN 1 with SESSION.KEY: Z, S, R, S, L, D, B, J, S, L, X; then
#   PCSTATE;
#   CHIPBURN without an argument, X at once;
#   CHIPBURN 1 with input that ends in the middle; then PCSTATE;
#   PCSTATE, CHIPBURN 1 with PROGRAM.KEY: P, X; then PCSTATE (the clock
#   before and after P);
#   CHIPBURN 1 with HEX.KEY: Intel HEX files loaded and saved (below);
#   CHIPBURN 1 with SREC.KEY: S-record files loaded and saved (below);
#   CHIPBURN -p at89c4051 1 with PART.KEY: the 4 KB part (below), then
#   PCSTATE; CHIPBURN -p at89c8051 1 (an unknown part), then PCSTATE;
#   one-shot runs, each status told exactly by ERRORLEVEL (record_exact):
#   -s (the port's echo is no chip's signature: 5), -y -b (not blank: 4),
#   -y -c of a file that is not there (6), -y -s (0), an unknown option
#   (64), -P 2 -s (the absent port: 255).
# Each CHIPBURN's ERRORLEVEL goes to a .ST file; DONE.TXT marks the end.
set -eu
dosbox=$1
chipburn=$2
pcstate=$3
work=$4

rm -rf "$work"
mkdir -p "$work"
cp "$chipburn" "$work/CHIPBURN.COM"
cp "$pcstate" "$work/PCSTATE.COM"
head -c 5000 /dev/zero > "$work/READ.BIN" # replaced by a save

# Keys: a key wait takes one byte, a line ends at LF.
{
    printf 'k'                 # power-up: a key
    printf 'z\n\n'             # Z, Enter
    printf 's\nFF.BIN\n\n'     # S as FF.BIN: 2048 bytes 0xFF
    printf 'r\n\n'             # R: 2048 bytes 0x13, see above
    printf 's\nREAD.BIN\n\n'   # S as READ.BIN, over a longer file
    printf 'l\nFF.BIN\n\n'     # L of FF.BIN over what R read
    printf 'd\nkkkkkkk'        # D: seven pages, a key each
    printf 'b\n\n'             # B: not blank
    printf 'j\n\n'             # J: three bytes 10
    printf 's\nNODIR\\X.BIN\n\n' # S into a directory that is not there
    printf 'l\nNOFILE.BIN\n\n' # L of a file that is not there
    printf 'x\nk'              # X, then the power-down key
} > "$work/SESSION.KEY"
printf 'ks\nSTART.BIN\n\nx\nk' > "$work/FIRST.KEY"
printf 'kp\n\nx\nk' > "$work/PROGRAM.KEY"

# Intel HEX: IN.HEX with lower-case digits, LF and CR LF line ends, a blank
# line, records out of address order, an extended address 0 and no line end
# after its end record; FIRMWARE.DAT, told by its first line; BAD.HEX with a
# bad checksum on its second line.
{
    printf ':020000040000FA\n'
    printf ':0400100001abcdef84\n'
    printf ':0207FE00FEED0E\r\n'
    printf ':03000000020006F5\n'
    printf '\n'
    printf ':00000001FF'
} > "$work/IN.HEX"
printf ':01003000557A\r\n:00000001FF\r\n' > "$work/FIRMWARE.DAT"
printf ':01002000429D\n:01002100439C\n:00000001FF\n' > "$work/BAD.HEX"
{
    printf 'k'
    printf 'z\n\n'                   # Z: 0xFF where no record names a byte
    printf 'l\nIN.HEX\n\n'
    printf 'l\nFIRMWARE.DAT\n\n'
    printf 's\nOUT.HEX\n\n'         # Intel HEX, by the name
    printf 's\nOUT.BIN\n\n'         # raw
    printf 'l\nBAD.HEX\n\n'         # refused, memory unchanged
    printf 's\nBAD.BIN\n\n'
    printf 'z\n\n'
    printf 'l\nout.hex\n\n'         # its own file back, by a small name
    printf 's\nBACK.BIN\n\n'
    printf 'r\n\n'                   # R: 2048 bytes 0x13, see above
    printf 's\nREAD.IHX\n\n'
    printf 'l\nFIRMWARE.DAT.IS.LONG\n\n' # 20 characters: refused
    printf 'x\nk'
} > "$work/HEX.KEY"
# S-records: IN.S19 with a header, lower-case digits, LF and CR LF line
# ends, S1, S2 and S3 records, a blank line, a count record that agrees and
# no line end after its end record; FIRMWARE.TXT, told by its first line,
# ends with its count record as srec_cat writes one; BAD.S19 with an S4 on
# its second line.
{
    printf 'S0060000444F5313\n'
    printf 'S107001001abcdef80\n'
    printf 'S2060007FEFEED09\r\n'
    printf 'S306000000305574\n'
    printf '\n'
    printf 'S5030003F9\n'
    printf 'S9030000FC'
} > "$work/IN.S19"
printf 'S0060000444F5313\r\nS10500407788BB\r\nS5030001FB\r\n' > "$work/FIRMWARE.TXT"
printf 'S1050020429DFB\nS4030000FC\nS9030000FC\n' > "$work/BAD.S19"
{
    printf 'k'
    printf 'z\n\n'
    printf 'l\nIN.S19\n\n'
    printf 'l\nFIRMWARE.TXT\n\n'
    printf 's\nOUT.S19\n\n'         # S19, by the name
    printf 's\nOUTS.BIN\n\n'
    printf 'l\nBAD.S19\n\n'         # refused, memory unchanged
    printf 's\nBADS.BIN\n\n'
    printf 'z\n\n'
    printf 'l\nout.s19\n\n'         # its own file back, by a small name
    printf 's\nBACKS.BIN\n\n'
    printf 'x\nk'
} > "$work/SREC.KEY"
# The AT89C4051: its 4096 bytes in a HEX save, R and a raw save, 13 pages
# of dump, the HEX range in the error text, J.
printf ':01100000AA45\n:00000001FF\n' > "$work/BAD4K.HEX" # a byte at 0x1000
{
    printf 'k'
    printf 'z\n\n'
    printf 's\nOUT4K.HEX\n\n'      # 4096 bytes 0xFF as Intel HEX
    printf 'r\n\n'                  # R: 4096 bytes 0x13
    printf 's\nREAD4K.BIN\n\n'
    printf 'd\nkkkkkkkkkkkkk'        # D: thirteen pages, a key each
    printf 'l\nBAD4K.HEX\n\n'       # refused: past the 4051's last address
    printf 'j\n\n'
    printf 'x\nk'
} > "$work/PART.KEY"
printf 'kkx\nk' > "$work/NOARG.KEY"   # the LPT1 fallback's key, then as above
printf 'kz\n' > "$work/SHORT.KEY"     # the input ends at Z's Enter wait

# ERRORLEVEL n is true for every status of n or more; each line that holds
# appends, so the last line of the file is the status (2-254 stands for any
# other). Appending, since the shell opens a line's output file before it
# tests the IF.
record_status() {
    printf 'IF NOT ERRORLEVEL 1 ECHO 0>> %s\r\n' "$1"
    printf 'IF ERRORLEVEL 1 ECHO 1>> %s\r\n' "$1"
    printf 'IF ERRORLEVEL 2 ECHO 2-254>> %s\r\n' "$1"
    printf 'IF ERRORLEVEL 255 ECHO 255>> %s\r\n' "$1"
}
# The exact status of a one-shot run: ERRORLEVEL n holds for n and more, so
# "n and not n + 1" is n; only the statuses a run can have are asked.
record_exact() {
    for n in 0 1 3 4 5 6 64 255; do
        if [ $n = 255 ]; then
            printf 'IF ERRORLEVEL 255 ECHO 255>> %s\r\n' "$1"
        else
            printf 'IF ERRORLEVEL %d IF NOT ERRORLEVEL %d ECHO %d>> %s\r\n' $n $((n + 1)) $n "$1"
        fi
    done
}
{
    printf '@ECHO OFF\r\n'
    printf 'PCSTATE > BEFORE.TXT\r\n'
    printf 'CHIPBURN 2 > ABSENT.OUT\r\n'
    record_status ABSENT.ST
    printf 'PCSTATE > ABSENT.TXT\r\n'
    printf 'CHIPBURN /? > HELP.OUT\r\n'
    record_status HELP.ST
    printf 'CHIPBURN --version > VERSION.OUT\r\n'
    record_status VERSION.ST
    printf 'PCSTATE > HELP.TXT\r\n'
    printf 'CHIPBURN 1 < FIRST.KEY > FIRST.OUT\r\n'
    printf 'CHIPBURN 1 < SESSION.KEY > SESSION.OUT\r\n'
    record_status SESSION.ST
    printf 'PCSTATE > AFTER.TXT\r\n'
    printf 'CHIPBURN < NOARG.KEY > NOARG.OUT\r\n'
    record_status NOARG.ST
    printf 'CHIPBURN 1 < SHORT.KEY > SHORT.OUT\r\n'
    record_status SHORT.ST
    printf 'PCSTATE > SHORT.TXT\r\n'
    printf 'PCSTATE > PSTART.TXT\r\n'
    printf 'CHIPBURN 1 < PROGRAM.KEY > PROGRAM.OUT\r\n'
    record_status PROGRAM.ST
    printf 'PCSTATE > PEND.TXT\r\n'
    printf 'CHIPBURN 1 < HEX.KEY > HEX.OUT\r\n'
    record_status HEX.ST
    printf 'CHIPBURN 1 < SREC.KEY > SREC.OUT\r\n'
    record_status SREC.ST
    printf 'CHIPBURN -p at89c4051 1 < PART.KEY > PART.OUT\r\n'
    record_status PART.ST
    printf 'PCSTATE > PART.TXT\r\n'
    printf 'CHIPBURN -p at89c8051 1 < PART.KEY > UNKNOWN.OUT\r\n'
    record_exact UNKNOWN.ST
    printf 'PCSTATE > UNKNOWN.TXT\r\n'
    printf 'PCSTATE > OSSTART.TXT\r\n'
    printf 'CHIPBURN -s > OSSIG.OUT\r\n'
    record_exact OSSIG.ST
    printf 'CHIPBURN 1 -y --blank > OSBLANK.OUT\r\n'
    record_exact OSBLANK.ST
    printf 'CHIPBURN -y -c NOFILE.BIN > OSFILE.OUT\r\n'
    record_exact OSFILE.ST
    printf 'CHIPBURN -ys > OSOK.OUT\r\n'
    record_exact OSOK.ST
    printf 'CHIPBURN --frobnicate -e > OSUSAGE.OUT\r\n'
    record_exact OSUSAGE.ST
    printf 'CHIPBURN -P 2 -s > OSPORT.OUT\r\n'
    record_exact OSPORT.ST
    printf 'PCSTATE > OSEND.TXT\r\n'
    printf 'ECHO done> DONE.TXT\r\n'
} > "$work/RUN.BAT"

# No sound, no joystick, no serial ports; the emulated clock keeps to real
# time with as many cycles as the host gives. LPT1 is DOSBox's Disney Sound
# Source at 0x378: disney=true puts the port into the BIOS table (and with
# nosound it plays nothing).
cat > "$work/dosbox.conf" <<EOF
[sdl]
fullscreen=false
output=surface
autolock=false
[dosbox]
machine=svga_s3
memsize=4
[cpu]
core=auto
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=true
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
ems=false
[ipx]
ipx=false
[autoexec]
mount c "$work"
c:
call RUN.BAT
exit
EOF

# DOSBox keeps its own settings under HOME; the run leaves the user's alone.
# The whole run takes some 15 s; it is killed after 4 minutes.
status=0
HOME=$work SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 10 240 "$dosbox" -conf "$work/dosbox.conf" -exit \
    > "$work/dosbox.log" 2>&1 < /dev/null || status=$?
if [ "$status" -ne 0 ]; then
    echo "dosbox ended with status $status" >&2
    tail -20 "$work/dosbox.log" >&2
    exit 1
fi
if [ ! -f "$work/DONE.TXT" ]; then
    echo "RUN.BAT did not reach its end" >&2
    tail -20 "$work/dosbox.log" >&2
    exit 1
fi
