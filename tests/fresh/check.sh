#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The README's two commands on a fresh machine. A Debian 12 minbase root
# file system is made once with mmdebstrap from this machine's apt sources
# (the pristine copy); each step below gets a new copy of it, with the
# commit under test cloned into /srv/chipburn, /proc, /sys, /dev and
# /dev/pts bound in, and runs there as root:
#   sim   scripts/sim.sh 1 with the answers J and X: the signature bytes
#         and the power-down texts, exit status 0, and no test package
#         installed;
#   test  scripts/test.sh, exit status 0;
#   deps  scripts/deps.sh test as a user without root or sudo: it fails and
#         names a command; that command run as root leaves it nothing to
#         install;
#   package
#         the Debian package: apt-get build-dep ./ and dpkg-buildpackage
#         -us -uc -b (nocheck: the test step runs the tests) as a user
#         without root, then lintian over the result, where an error or a
#         warning fails;
#   install
#         those packages (chipburn and chipburn-gui) on a copy with nothing
#         else installed: apt-get install, chipburn --version, man -w for
#         the three pages in English and in Italian, chipburn-sim --help in
#         English under LANG=en_US.UTF-8 (a locale this copy has not got)
#         and in Italian with LANGUAGE=it beside it, a scripted chipburn-sim
#         session as a user in an empty folder, chipburn 1 without a port
#         (255, the text) and with a port the user may not open (255, the
#         remedy), chipburn-gui started once on the bench under Xvfb as a
#         user under LANG=en_US.UTF-8 (its window up, its log in English,
#         the power-up dialog waiting, then SIGTERM: 143), then apt-get
#         purge, which must leave none of the packages' files.
# A copy in which cmake or g++ is already installed is refused. Each step
# prints a PASS or FAIL line with its time and its first error; the logs
# stay in the cache folder. Everything is unmounted on the way out, also on
# failure or interruption, and the copies are removed.
#
# Needs root (mmdebstrap, chroot, mount), git, and the network or mirror
# that this machine's apt uses. Installs mmdebstrap if it is missing.
#
# Usage: tests/fresh/check.sh [--reuse]
#   --reuse  take the pristine copy of an earlier run when there is one
# Environment:
#   CHIPBURN_FRESH_CACHE    the pristine copy, the copies, the downloaded
#                           packages (shared by the copies) and the logs;
#                           /var/cache/chipburn-fresh
#   CHIPBURN_FRESH_MINUTES  the time limit of the whole check; 25
#   CHIPBURN_FRESH_STEPS    the steps to run, in order; all of them:
#                           "sim test deps package install" (install takes
#                           the package that package made in the same run)
#   CHIPBURN_JOBS           passed on to the commands
set -u
repo=$(cd "$(dirname "$0")/../.." && pwd)
cache=${CHIPBURN_FRESH_CACHE:-/var/cache/chipburn-fresh}
minutes=${CHIPBURN_FRESH_MINUTES:-25}
steps=${CHIPBURN_FRESH_STEPS:-sim test deps package install}
reuse=no
[ "${1:-}" = --reuse ] && reuse=yes

refuse() {
    echo "FAIL fresh-machine check: $*" >&2
    exit 1
}

[ "$(id -u)" -eq 0 ] || refuse "needs root (mmdebstrap, chroot and mount)"
case $cache in
/*) ;;
*) refuse "the cache folder must be an absolute path: $cache" ;;
esac
case $cache in
*[[:space:]]*) refuse "the cache folder must not contain blanks: $cache" ;;
esac
for name in $steps; do
    case $name in
    sim | test | deps | package | install) ;;
    *) refuse "no such step: $name (sim, test, deps, package, install)" ;;
    esac
done
command -v git >/dev/null || refuse "needs git to clone the commit under test"
commit=$(git -C "$repo" rev-parse --verify HEAD) || refuse "$repo: no commit to test"

# A mount namespace of its own: no mount made here is seen outside, and all
# of them go with the namespace even if this script is killed outright.
if [ -z "${CHIPBURN_FRESH_NS:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
    export CHIPBURN_FRESH_NS=1
    exec unshare --mount --propagation private sh "$0" "$@"
fi

start=$(date +%s)
deadline=$((start + minutes * 60))
copies="$cache/copies"
logs="$cache/logs"
pristine="$cache/bookworm-minbase.tar"
archives="$cache/archives"
mkdir -p "$cache" "$archives" || refuse "cannot make $cache"
exec 9>"$cache/lock"
flock -n 9 || refuse "another check is using $cache"
debs="$cache/package" # what the package step made, for the install step
rm -rf "$logs" "$debs"
mkdir -p "$logs"

mounts=""  # newest first
cap=""     # a step's own time limit in seconds
step_pid="" # the timeout of the running command
failed=0

# Processes whose root is inside the copies: what a command left running.
leftovers() {
    for p in /proc/[0-9]*; do
        r=$(readlink "$p/root" 2>/dev/null) || continue
        case $r in
        "$copies"/*) echo "${p#/proc/}" ;;
        esac
    done
}

unmount_all() {
    for pid in $(leftovers); do
        kill -KILL "$pid" 2>/dev/null
    done
    for m in $mounts; do
        umount "$m" 2>/dev/null || umount -l "$m" ||
            echo "fresh-machine check: cannot unmount $m" >&2
    done
    mounts=""
}

# Nothing is removed while anything is still mounted below the copies, and
# rm never leaves their file system.
remove_copies() {
    if grep -q " $copies/" /proc/self/mountinfo; then
        echo "fresh-machine check: still mounted below $copies, left in place" >&2
        return
    fi
    rm -rf --one-file-system "$copies"
}

cleanup() {
    trap '' INT TERM HUP
    trap - EXIT
    if [ -n "$step_pid" ]; then
        kill -TERM "$step_pid" 2>/dev/null
        wait "$step_pid" 2>/dev/null
    fi
    unmount_all
    remove_copies
}
trap cleanup EXIT
trap 'echo "fresh-machine check: interrupted" >&2; exit 130' INT
trap 'echo "fresh-machine check: terminated" >&2; exit 143' TERM
trap 'echo "fresh-machine check: hung up" >&2; exit 129' HUP

# The first line of a log that looks like an error, else its last line.
# ctest's lines that start or pass a test are left out: test names such as
# FailedSavesReportFalse are no errors.
first_error() {
    e=$(grep -v -E ' Passed |^ *Start +[0-9]+: ' "$1" |
        grep -m1 -E 'error|Error|ERROR|\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|FAILED|Failure|failed|[Cc]annot|Could NOT|[Nn]ot found|No such|[Dd]enied|^E: |fatal')
    [ -n "$e" ] || e=$(grep -v '^[[:space:]]*$' "$1" | tail -n 1)
    printf '%s' "$e" | cut -c1-240
}

# report NAME START STATUS [WHY]: the PASS or FAIL line of one step.
report() {
    secs=$(($(date +%s) - $2))
    if [ "$3" -eq 0 ]; then
        echo "PASS $1 ($secs s)"
    else
        failed=1
        echo "FAIL $1 ($secs s): $4"
    fi
}

# timed LOG COMMAND...: runs COMMAND within what is left of the time limit
# (and within $cap seconds, when set), output added to LOG, no input; its
# status, also in $st, 124 when the time ran out. In the background, so that a signal reaches the traps at once;
# timeout runs it in a process group of its own and passes a signal on to
# all of it.
timed() {
    left=$((deadline - $(date +%s)))
    if [ "$left" -le 0 ]; then
        echo "no time left of the $minutes minutes" >>"$1"
        st=124
        return "$st"
    fi
    [ -n "$cap" ] && [ "$cap" -lt "$left" ] && left=$cap
    out=$1
    shift
    timeout --kill-after=30 "$left" "$@" >>"$out" 2>&1 </dev/null 9>&- &
    step_pid=$!
    wait "$step_pid"
    st=$?
    step_pid=""
    [ "$st" -eq 124 ] && echo "timed out after $left s" >>"$out"
    return "$st"
}

# failure LOG: why the last timed command failed.
failure() {
    if [ "$st" -eq 124 ]; then
        tail -n 1 "$1"
    else
        echo "exit status $st: $(first_error "$1")"
    fi
}

# The apt sources of this machine and the settings that reach its mirrors
# (proxies, snapshot dates), for mmdebstrap and so for apt inside the copy.
apt_sources() {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && grep -q '^[^#]' "$f" && echo "$f"
    done
}
# make_pristine LOG
make_pristine() {
    plog=$1
    shift
    if ! command -v mmdebstrap >/dev/null; then
        timed "$plog" apt-get update -qq &&
            timed "$plog" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq mmdebstrap ||
            return 1
    fi
    sources=$(apt_sources)
    # Sources of another release would not make a Debian 12 system.
    # shellcheck disable=SC2086
    [ -n "$sources" ] && grep -qw bookworm $sources || sources=""
    apt-config dump | grep -E '^Acquire::(https?|ftp)::Proxy|^Acquire::Check-(Valid-Until|Date) ' \
        >"$cache/host-apt.conf"
    set -- --variant=minbase --format=tar
    [ -s "$cache/host-apt.conf" ] && set -- "$@" --aptopt="$cache/host-apt.conf"
    # Keyrings that the sources name and a minbase system lacks.
    # shellcheck disable=SC2086
    for k in $(sed -n -e 's/^Signed-By: *//p' -e 's/.*signed-by=\([^] ]*\).*/\1/p' $sources /dev/null | sort -u); do
        case $k in
        /usr/share/keyrings/debian-archive-keyring.gpg) ;;
        /*) [ -f "$k" ] && set -- "$@" --setup-hook="mkdir -p \"\$1$(dirname "$k")\"" \
            --setup-hook="copy-in $k $(dirname "$k")" ;;
        esac
    done
    rm -f "$pristine.new"
    # shellcheck disable=SC2086
    timed "$plog" mmdebstrap "$@" bookworm "$pristine.new" $sources &&
        mv "$pristine.new" "$pristine"
}

# new_copy NAME: a fresh copy of the pristine one with the commit under test
# in /srv/chipburn and the host's file systems bound in; its path in $copy.
new_copy() {
    copy="$copies/$1"
    rm -rf --one-file-system "$copy"
    mkdir -p "$copy" && tar -xpf "$pristine" --numeric-owner -C "$copy" || return 1
    for tool in cmake g++ c++ make; do
        if [ -e "$copy/usr/bin/$tool" ]; then
            echo "not a fresh copy: /usr/bin/$tool is installed in it"
            return 1
        fi
    done
    rm -f "$copy/etc/resolv.conf"
    cp -L /etc/resolv.conf "$copy/etc/resolv.conf" || return 1
    src="$copy/srv/chipburn"
    git init -q "$src" && git -C "$src" fetch -q "$repo" "$commit" &&
        git -C "$src" -c advice.detachedHead=false checkout -q FETCH_HEAD || return 1
    for m in proc sys dev dev/pts; do
        mount --bind "/$m" "$copy/$m" || return 1
        mounts="$copy/$m $mounts"
    done
    mount -t tmpfs -o mode=1777 tmpfs "$copy/dev/shm" || return 1
    mounts="$copy/dev/shm $mounts"
    # Downloaded packages are shared by the copies: nothing is installed
    # from them until a command asks.
    mount --bind "$archives" "$copy/var/cache/apt/archives" || return 1
    mounts="$copy/var/cache/apt/archives $mounts"
}

# in_copy LOG SHELL-COMMAND: runs it timed as root in the copy, in the
# clone, with the environment of a root login.
in_copy() {
    timed "$1" chroot "$copy" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        ${CHIPBURN_JOBS:+CHIPBURN_JOBS=$CHIPBURN_JOBS} \
        /bin/sh -c "cd /srv/chipburn && $2"
}

# step NAME: a new copy, step_NAME in it, the PASS or FAIL line; the copy
# goes at the end. step_NAME LOG returns non-zero with the reason in $why.
step() {
    begun=$(date +%s)
    slog="$logs/$1.log"
    why=""
    cap=""
    if ! new_copy "$1" >"$slog" 2>&1; then
        report "$1" "$begun" 1 "the copy: $(first_error "$slog")"
    else
        "step_$1" "$slog"
        report "$1" "$begun" "$?" "$why"
    fi
    unmount_all
    remove_copies
}

SIM_TEXTS="signature byte 1:  1E
signature byte 2:  21
signature byte 3:  FF
PROCEDURA DI CHIUSURA
Spegni l'alimentazione
Togli il CHIP"

step_sim() {
    # The power-up key, J and its Enter wait, X and its key: a few seconds
    # once built, so a wait for more input cannot take all the time.
    cap=900
    if ! in_copy "$1" "printf '%s\n' '' j '' x '' | scripts/sim.sh 1"; then
        why=$(failure "$1")
        return 1
    fi
    why=$(echo "$SIM_TEXTS" | while IFS= read -r text; do
        grep -qF -- "$text" "$1" || echo "not in the output: $text"
    done | head -n 1)
    [ -z "$why" ] || return 1
    probe="$logs/sim-gtest.out"
    in_copy "$probe" "dpkg-query -W -f='\${Status}' libgtest-dev"
    if grep -q "install ok installed" "$probe"; then
        why="it installed the tests' libgtest-dev"
        return 1
    fi
}

step_test() {
    in_copy "$1" "scripts/test.sh" && return 0
    why=$(failure "$1")
    return 1
}

step_deps() {
    cap=900
    # nobody, without sudo (a minbase system has none).
    user="$logs/deps-user.out"
    in_copy "$user" "if command -v sudo; then echo sudo is installed; exit 3; fi
        setpriv --reuid=65534 --regid=65534 --clear-groups sh scripts/deps.sh test"
    cat "$user" >>"$1"
    if [ "$st" -ne 1 ]; then
        why="as nobody, not status 1: $(failure "$user")"
        return 1
    fi
    cmd=$(sed -n "s/^  su -c '\(.*\)'\$/\1/p" "$user")
    if [ -z "$cmd" ]; then
        why="as nobody: no su -c command in: $(tr '\n' ' ' <"$user" | cut -c1-200)"
        return 1
    fi
    if ! in_copy "$1" "$cmd"; then
        why="its command as root: $(failure "$1")"
        return 1
    fi
    again="$logs/deps-again.out"
    in_copy "$again" "sh scripts/deps.sh test"
    cat "$again" >>"$1"
    if [ "$st" -ne 0 ] || [ -s "$again" ]; then
        why="after its command, deps.sh test still has work: $(failure "$again")"
        return 1
    fi
}

# pkg_run LOG WHAT SHELL-COMMAND: in_copy, or the reason in $why.
pkg_run() {
    in_copy "$1" "$3" && return 0
    why="$2: $(failure "$1")"
    return 1
}

step_package() {
    cap=900
    pkg_run "$1" "build-dep" "apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq -P nocheck ./" || return 1
    # nobody builds, in a copy of the clone that it owns: no root needed;
    # and runs lintian over the result.
    pkg_run "$1" "dpkg-buildpackage" "mkdir -p /tmp/pkg/home && cp -a . /tmp/pkg/chipburn &&
        chown -R 65534:65534 /tmp/pkg && cd /tmp/pkg/chipburn &&
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp/pkg/home \
            DEB_BUILD_OPTIONS='nocheck parallel=${CHIPBURN_JOBS:-$(nproc)}' \
            dpkg-buildpackage -us -uc -b --build-profiles=nocheck" || return 1
    pkg_run "$1" "lintian" "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lintian &&
        cd /tmp/pkg && setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp/pkg/home \
            lintian --fail-on error,warning --display-info --show-overrides chipburn_*.changes" ||
        return 1
    mkdir -p "$debs" && cp "$copy"/tmp/pkg/chipburn_*.deb "$copy"/tmp/pkg/chipburn-gui_*.deb "$debs/" || {
        why="no chipburn_*.deb and chipburn-gui_*.deb built"
        return 1
    }
}

# What the install step's session must show.
PKG_SIM_TEXTS="Ho programmato il Chip!
Verifica OK!
signature byte 1:  1E
PROCEDURA DI CHIUSURA"

step_install() {
    cap=600
    set -- "$1" "$debs"/chipburn_*.deb "$debs"/chipburn-gui_*.deb
    if [ ! -f "$2" ] || [ ! -f "$3" ]; then
        why="no packages: the package step made none"
        return 1
    fi
    cp "$2" "$3" "$copy/tmp/" || return 1
    deb="/tmp/$(basename "$2") /tmp/$(basename "$3")"
    pkg_run "$1" "apt-get install" "apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $deb man-db xvfb" || return 1
    use="$logs/install-use.out"
    # The version: the package's, which is the project's.
    in_copy "$use" "echo version \$(chipburn --version) / \$(dpkg-query -W -f='\${Version}' chipburn)"
    grep -qx 'version chipburn \(.*\) / \1' "$use" || {
        why="chipburn --version is not the package's: $(grep '^version' "$use")"
        return 1
    }
    in_copy "$use" "echo man \$(man -w chipburn chipburn-sim chipburn-gui)"
    grep -qx 'man /usr/share/man/man1/chipburn.1.gz /usr/share/man/man1/chipburn-sim.1.gz /usr/share/man/man1/chipburn-gui.1.gz' "$use" || {
        why="man -w: $(grep '^man' "$use")"
        return 1
    }
    # The bridge's firmware, as avrdude takes it: Intel HEX to its end record.
    in_copy "$use" "echo hex \$(tail -n 1 /usr/share/chipburn/chipburn-bridge.hex | tr -d '\\r')"
    grep -qx 'hex :00000001FF' "$use" || {
        why="no chipburn-bridge.hex in /usr/share/chipburn: $(grep '^hex' "$use")"
        return 1
    }
    in_copy "$use" "echo man-it \$(man -w -L it chipburn chipburn-sim chipburn-gui)"
    grep -qx 'man-it /usr/share/man/it/man1/chipburn.1.gz /usr/share/man/it/man1/chipburn-sim.1.gz /usr/share/man/it/man1/chipburn-gui.1.gz' "$use" || {
        why="man -w -L it: $(grep '^man-it' "$use")"
        return 1
    }
    # The installed catalogues: English where asked for, Italian otherwise.
    in_copy "$use" "echo help-en \$(LANG=en_US.UTF-8 chipburn-sim --help | head -n 1)
        echo help-it \$(LANG=en_US.UTF-8 LANGUAGE=it chipburn-sim --help | head -n 1)
        LANG=en_US.UTF-8 chipburn-sim --help | grep -c -e Premi -e Uso -e Cancella -e Esci |
            sed 's/^/italian-lines /'"
    grep -qx 'help-en Usage: CHIPBURN <1 | 2>' "$use" || {
        why="LANG=en_US.UTF-8 chipburn-sim --help: $(grep '^help-en' "$use")"
        return 1
    }
    grep -qx 'help-it Uso: CHIPBURN <1 | 2>' "$use" || {
        why="LANGUAGE=it chipburn-sim --help: $(grep '^help-it' "$use")"
        return 1
    }
    grep -qx 'italian-lines 0' "$use" || {
        why="English --help with Italian lines: $(grep '^italian-lines' "$use")"
        return 1
    }
    # A user's first session in an empty folder: load three bytes, program,
    # verify, read the signature, leave; the chip file holds the bytes.
    sim="$logs/install-sim.out"
    in_copy "$sim" "d=\$(mktemp -d) && chown 65534:65534 \$d && cd \$d &&
        setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '
            test -z \"\$(ls -A)\" && printf abc >image.bin &&
            printf \"%s\\n\" \"\" l image.bin \"\" p \"\" v \"\" j \"\" x \"\" |
                CHIPBURN_SIM_CLOCK=virtual chipburn-sim 1; echo status \$?
            echo chip \$(head -c 3 at89c2051.sim) \$(wc -c <at89c2051.sim)
            echo files \$(ls -A)'"
    cat "$sim" >>"$1"
    why=$(grep -qx 'status 0' "$sim" || echo "chipburn-sim: not status 0")
    [ -n "$why" ] || why=$(grep -qx 'chip abc 2049' "$sim" || echo "the chip file does not hold the image")
    [ -n "$why" ] || why=$(grep -qx 'files at89c2051.sim image.bin' "$sim" ||
        echo "the folder holds more or less than the chip and the image: $(grep '^files' "$sim")")
    [ -n "$why" ] || why=$(echo "$PKG_SIM_TEXTS" | while IFS= read -r text; do
        grep -qF -- "$text" "$sim" || echo "chipburn-sim: not in the output: $text"
    done | head -n 1)
    [ -z "$why" ] || return 1
    # No port: a /dev of its own, without and then with a node that nobody
    # may open; nothing reaches a port of this machine.
    port="$logs/install-port.out"
    in_copy "$port" "unshare --mount --propagation unchanged sh -c 'mount --make-rprivate /dev &&
        mount -t tmpfs none /dev && mknod -m 666 /dev/null c 1 3 &&
        setpriv --reuid=65534 --regid=65534 --clear-groups chipburn 1 </dev/null 2>&1
        echo status \$?
        mknod -m 660 /dev/parport0 c 99 0 && chgrp lp /dev/parport0 &&
        setpriv --reuid=65534 --regid=65534 --clear-groups chipburn 1 </dev/null 2>&1
        echo status \$?'"
    cat "$port" >>"$1"
    if [ "$(grep -c '^status 255$' "$port")" -ne 2 ]; then
        why="chipburn 1 without a port: not status 255 twice: $(grep status "$port" | tr '\n' ' ')"
        return 1
    fi
    for text in "La Porta specificata non e' implementata." \
        'Impossibile usare /dev/parport0: ' 'rimedio: sudo usermod -aG lp $USER'; do
        grep -qF -- "$text" "$port" || {
            why="chipburn 1 without a port: not in the output: $text"
            return 1
        }
    done
    # The window once, as a user in an empty folder, on the bench under a
    # private Xvfb, in English from the installed catalogue (a locale this
    # copy has not got): its log says the port is open (the power-up dialog
    # then waits for the operator); SIGTERM ends it with 143.
    win="$logs/install-gui.out"
    in_copy "$win" "d=\$(mktemp -d) && chown 65534:65534 \$d && cd \$d &&
        setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '
            Xvfb -displayfd 3 -nolisten tcp 3>display 2>xvfb.log & x=\$!
            n=0; until [ -s display ] || [ \$n -ge 100 ]; do n=\$((n + 1)); sleep 0.1; done
            DISPLAY=:\$(cat display) CHIPBURN_SIM_CLOCK=virtual HOME=\$PWD LANG=en_US.UTF-8 \
                chipburn-gui --sim --log gui.log >gui.out 2>&1 & g=\$!
            n=0; until grep -q \"(bench)\" gui.log 2>/dev/null || [ \$n -ge 300 ]; do
                n=\$((n + 1)); sleep 0.1; done
            kill -TERM \$g; wait \$g; echo status \$?
            kill \$x
            sed \"s/^/log: /\" gui.log; sed \"s/^/out: /\" gui.out'"
    cat "$win" >>"$1"
    why=$(grep -qx 'status 143' "$win" || echo "chipburn-gui under Xvfb: not status 143 after SIGTERM")
    [ -n "$why" ] || why=$(grep -q '^log: .*Port open (bench)' "$win" ||
        echo "chipburn-gui: no open port in its log, in English")
    [ -z "$why" ] || return 1
    # The purge leaves no file of the packages, and no folder that only they
    # had.
    pkg_run "$1" "apt-get purge" "dpkg -L chipburn chipburn-gui >/tmp/chipburn.list &&
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq chipburn chipburn-gui" || return 1
    gone="$logs/install-purge.out"
    in_copy "$gone" "dpkg-query -W -f='\${Status}\\n' chipburn chipburn-gui 2>/dev/null | grep -v not-installed
        while read -r p; do
            if [ \"\$p\" = /. ]; then :
            elif [ -d \"\$p\" ]; then dpkg -S \"\$p\" >/dev/null 2>&1 || echo \"left: \$p/\"
            elif [ -e \"\$p\" ] || [ -L \"\$p\" ]; then echo \"left: \$p\"
            fi
        done </tmp/chipburn.list; true"
    cat "$gone" >>"$1"
    if [ -s "$gone" ]; then
        why="apt-get purge: $(head -n 1 "$gone")"
        return 1
    fi
}

echo "fresh-machine check of $commit in $cache, at most $minutes minutes"
begun=$(date +%s)
if [ "$reuse" = yes ] && [ -s "$pristine" ]; then
    report "pristine, reused" "$begun" 0
elif make_pristine "$logs/pristine.log"; then
    report "pristine" "$begun" 0
else
    report "pristine" "$begun" 1 "$(first_error "$logs/pristine.log")"
    exit 1
fi

for name in $steps; do
    step "$name"
done

total=$(($(date +%s) - start))
if [ "$failed" -eq 0 ]; then
    echo "fresh-machine check: PASS in $total s"
else
    echo "fresh-machine check: FAIL in $total s; logs in $logs"
fi
exit "$failed"
