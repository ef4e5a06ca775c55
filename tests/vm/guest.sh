# SPDX-License-Identifier: GPL-2.0-or-later
# The checks in the virtual machine, run by /init as root with the real
# parport, parport_pc and ppdev drivers on QEMU's ISA parallel port and no
# chip on it. The files of the host are in /vm: guest.sh, NAME.in (the
# input of session NAME), NAME.want and NAME.status (what the bench's
# chipburn-sim wrote and ended with for it), image.bin, saved.want.
#
# Prints "ok CHECK" or "FAIL CHECK: why" for each check, and "@port NAME"
# just before each run that claims the port: the host compares QEMU's
# register log with the bench traces of those runs, in that order (NAME is
# a session, or "holder" for ppholder, which only claims). Exits with the
# number of failed checks.
NODE=/dev/parport0
ABSENT="La Porta specificata non e' implementata."
BUSY="La porta $NODE e' in uso da un altro programma"
fails=0

# Each line of the results begins with the guest's uptime.
now() {
    read -r up rest < /proc/uptime
    echo "$up"
}
pass() { echo "$(now) ok $1"; }
fail() {
    echo "$(now) FAIL $1: $2"
    fails=$((fails + 1))
}

# same CHECK WHAT GOT WANT: the two files agree byte for byte, but for the
# warning after P that pulses ran long: it says how the machine kept time
# (under TCG every port access is slow), which the bench's virtual clock
# never shows. The line must have its exact form to be passed over.
LONG_PULSES='^Attenzione: \(1 impulso\|[0-9][0-9]* impulsi\) di programmazione oltre 110 us, verifica il Chip (V)\.$'
same() {
    sed "/$LONG_PULSES/d" "$3" > /tmp/same.got
    cmp -s /tmp/same.got "$4" && return 0
    fail "$1" "$2 differs from the bench's"
    diff "$4" /tmp/same.got | head -n 20
    return 1
}

# text CHECK WHAT FILE TEXT: FILE holds TEXT (a printf format) exactly.
text() {
    printf "$4" > /tmp/text.want
    same "$1" "$2" "$3" /tmp/text.want
}

# as USER COMMAND: runs the shell command as USER (root: as it is).
as() {
    if [ "$1" = root ]; then
        sh -c "$2"
    else
        su -s /bin/sh "$1" -c "$2"
    fi
}

# refused CHECK USER STATUS OUT ERR COMMAND: a run that must end at once,
# with that status and those outputs (printf formats).
refused() {
    dir=/tmp/$1
    mkdir -p "$dir" && chown "$2" "$dir"
    as "$2" "cd $dir && $6 < /dev/null > out 2> err"
    st=$?
    ok=1
    [ "$st" = "$3" ] || { fail "$1" "exit status $st, not $3"; ok=0; }
    text "$1" stdout "$dir/out" "$4" || ok=0
    text "$1" stderr "$dir/err" "$5" || ok=0
    [ $ok = 1 ] && pass "$1"
}

# session NAME USER PROGRAM [PORT]: session NAME as USER in a folder of its
# own, with its arguments (NAME.args) and the port (1 unless given); its
# outputs and status must be the bench's.
session() {
    dir=/tmp/$1-$2
    mkdir -p "$dir"
    cp /vm/image.bin "$dir/"
    chown -R "$2" "$dir"
    echo "@port $1"
    as "$2" "cd $dir && $3 $(cat /vm/$1.args) ${4:-1} < /vm/$1.in > out 2> err"
    st=$?
    ok=1
    [ "$st" = "$(cat /vm/$1.status)" ] || { fail "$1-$2" "exit status $st"; ok=0; }
    same "$1-$2" stdout "$dir/out" "/vm/$1.want" || ok=0
    text "$1-$2" stderr "$dir/err" "" || ok=0
    if [ "$1" = whole ]; then
        same "$1-$2" saved.bin "$dir/saved.bin" /vm/saved.want || ok=0
    fi
    [ $ok = 1 ] && pass "$1-$2"
}

# until_true CHECK COMMAND: polls COMMAND until it succeeds, for at most
# 20 s of the guest's time.
until_true() {
    end=$(($(now | cut -d. -f1) + 20))
    while ! eval "$2"; do
        [ "$(now | cut -d. -f1)" -lt $end ] || { fail "$1" "not reached: $2"; return 1; }
        usleep 10000
    done
}

# Sleeping in a read of its input (the key waits and the menu poll stdin).
reading() {
    w=$(cat "/proc/$1/wchan" 2> /dev/null)
    case "$w" in *poll* | *select* | pipe_read | wait_woken) return 0 ;; esac
    return 1
}

# Holding the flock lock of the node (its PID in /proc/locks).
locking() {
    grep -q "FLOCK .* WRITE $1 " /proc/locks
}

# The port, before ppdev is loaded: no node, and the error names the
# driver to load; before parport_pc, no port at all.
refused no-port-driver root 255 "$ABSENT\n" \
    "$NODE non esiste: nessun driver della porta parallela (rimedio: sudo modprobe parport_pc ppdev)\n" \
    "/bin/chipburn 1"
modprobe parport_pc || fail modules "parport_pc does not load"
refused ppdev-not-loaded root 255 "$ABSENT\n" \
    "$NODE non esiste: manca il driver ppdev (rimedio: sudo modprobe ppdev)\n" "/bin/chipburn 1"

modprobe ppdev || fail modules "ppdev does not load"
[ -c $NODE ] || fail modules "no $NODE"
chgrp lp $NODE && chmod 660 $NODE

refused one-port root 255 "$ABSENT\n" \
    "/dev/parport1 non esiste: il kernel non ha la porta parport1.\n" "/bin/chipburn 2"
refused one-port-path root 255 "$ABSENT\n" \
    "/dev/parport1 non esiste: il kernel non ha la porta parport1.\n" "/bin/chipburn /dev/parport1"
# Files that are no parallel port, where a port is named: never opened.
: > /tmp/regular && mkfifo /tmp/fifo && ln -s /dev/zero /tmp/zero
for f in /tmp/regular /tmp/fifo /dev/null /tmp/zero; do
    refused "not-a-port-$(basename $f)" root 255 "" \
        "Impossibile usare $f: non e' una porta parallela (dispositivo ppdev).\n" "/bin/chipburn $f"
done
refused no-access other 255 "" \
    "Impossibile usare $NODE: Permission denied (rimedio: sudo usermod -aG lp \$USER e un nuovo accesso; sudo modprobe ppdev)\n" \
    "/bin/chipburn 1"

session whole root /bin/chipburn
session short lpuser /bin/chipburn
session oneshot lpuser /bin/chipburn $NODE
if ASAN_OPTIONS=help=1 /opt/asan/chipburn 2 < /dev/null 2>&1 | grep -q AddressSanitizer; then
    session short root /opt/asan/chipburn
else
    fail short-asan "/opt/asan/chipburn is not sanitized"
fi

# Two instances: the second is refused at once, twice, while the first
# waits at its power-up screen and then while it reads the chip; the first
# goes on as if alone (its output here, its registers on the host).
mkfifo /tmp/pair.fifo
echo "@port pair"
/bin/chipburn 1 < /tmp/pair.fifo > /tmp/pair.out 2> /tmp/pair.err &
first=$!
exec 3> /tmp/pair.fifo
if until_true pair "locking $first && reading $first"; then
    refused second-at-key root 255 "" "$BUSY (PID $first).\n" "timeout -s KILL 60 /bin/chipburn 1"
    head -c 3 /vm/pair.in >&3 # the key and R
    refused second-during-read root 255 "" "$BUSY (PID $first).\n" "timeout -s KILL 60 /bin/chipburn 1"
fi
tail -c +4 /vm/pair.in >&3
exec 3>&-
wait $first
st=$?
ok=1
[ "$st" = "$(cat /vm/pair.status)" ] || { fail pair "first instance: exit status $st"; ok=0; }
same pair "first instance: stdout" /tmp/pair.out /vm/pair.want || ok=0
text pair "first instance: stderr" /tmp/pair.err "" || ok=0
[ $ok = 1 ] && pass pair

# SIGTERM at the menu, after a claim: the program's own handling of stop
# signals is back (the claim had its own), so the run ends there through
# the power-down texts, with the port given back.
mkfifo /tmp/stop.fifo
echo "@port stop"
/bin/chipburn 1 < /tmp/stop.fifo > /tmp/stop.out 2> /tmp/stop.err &
pid=$!
exec 4> /tmp/stop.fifo
cat /vm/stop.in >&4
if until_true stop "grep -q 'Seleziona una lettera' /tmp/stop.out && reading $pid"; then
    kill -TERM $pid
fi
wait $pid
st=$?
exec 4>&-
ok=1
[ "$st" = 143 ] || { fail stop "exit status $st, not 143"; ok=0; }
same stop stdout /tmp/stop.out /vm/stop.want || ok=0
text stop stderr /tmp/stop.err "" || ok=0
[ $ok = 1 ] && pass stop

# Another ppdev user holds the port, without any lock: the kernel names it
# as the port's holder, so chipburn is refused at once.
echo "@port holder"
ppholder $NODE > /tmp/holder.out &
holder=$!
if until_true holder "grep -q held /tmp/holder.out 2> /dev/null"; then
    refused driver-holds root 255 "" "$BUSY.\n" "timeout -s KILL 60 /bin/chipburn 1"

    # Without the holder's name the claim waits, but not for long, and a
    # stop signal ends the wait at once.
    mkdir -p /tmp/hidden
    mount --bind /tmp/hidden /proc/sys/dev/parport/parport0/devices
    refused claim-wait root 255 "" "$BUSY.\n" "timeout -s KILL 60 /bin/chipburn 1"
    for sig in TERM HUP; do
        # Stopped inside its claim, so that the signal comes before the
        # claim's time is up; a run that missed it is tried again.
        got=
        for try in 1 2 3 4 5; do
            /bin/chipburn 1 < /dev/null > /tmp/s.out 2> /tmp/s.err &
            pid=$!
            n=0
            w=
            while [ "$w" != parport_claim_or_block ] && [ $n -lt 1000 ]; do
                w=$(cat /proc/$pid/wchan 2> /dev/null)
                n=$((n + 1))
            done
            kill -STOP $pid 2> /dev/null && kill -$sig $pid && kill -CONT $pid
            wait $pid
            got=$?
            [ "$got" = 255 ] || break
        done
        want=$((128 + $(kill -l $sig)))
        ok=1
        [ "$got" = $want ] || { fail claim-$sig "exit status $got, not $want"; ok=0; }
        text claim-$sig stderr /tmp/s.err "" || ok=0
        [ $ok = 1 ] && pass claim-$sig
    done
    umount /proc/sys/dev/parport/parport0/devices
fi
kill $holder
wait $holder 2> /dev/null

# A ppdev user that asked for the port exclusively and released it: the
# port is free, but the kernel lets no other driver on it (PPCLAIM gives
# ENXIO): in use, not absent.
echo "@port holder"
ppholder -x $NODE > /tmp/excl.out &
holder=$!
if until_true excl-holder "grep -q held /tmp/excl.out 2> /dev/null"; then
    refused excl-holds root 255 "" "$BUSY.\n" "timeout -s KILL 60 /bin/chipburn 1"
fi
kill $holder
wait $holder 2> /dev/null

exit $fails
