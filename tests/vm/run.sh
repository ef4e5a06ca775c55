#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# chipburn against the real Linux drivers: boots the distribution's kernel
# in QEMU with one emulated ISA parallel port and an initramfs of busybox,
# the parport, parport_pc and ppdev modules, a static chipburn, a sanitized
# one and the checks of guest.sh; then compares what the guest ran with the
# bench (outputs in the guest, register accesses here).
#
# Usage: run.sh SOURCE_DIR CHIPBURN_SIM PPHOLDER WORK_DIR CXX CC
# The kernel package is fetched once into $CHIPBURN_VM_CACHE (default
# WORK_DIR/cache) with apt-get download; it is never installed.
set -eu
src=$1 sim=$2 holder=$3 work=$4 cxx=$5 cc=$6
here=$src/tests/vm
cache=${CHIPBURN_VM_CACHE:-$work/cache}
# Generous: an empty machine boots in about 5 s under TCG, and the checks
# take about half a minute more, 10 s of it the programming run.
vm_timeout=240

say() { echo "vm: $*"; }
die() {
    echo "vm: $*" >&2
    exit 1
}

"$src/scripts/deps.sh" test
mkdir -p "$cache" "$work"

# --- the kernel: the version linux-image-amd64 stands for today ----------
kernel_package() {
    apt-cache depends linux-image-amd64 2> /dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -n 1
}
pkg=$(kernel_package)
if [ -z "$pkg" ] && [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    pkg=$(kernel_package)
fi
[ -n "$pkg" ] || die "cannot resolve linux-image-amd64 (apt-get update, then try again)"
release=${pkg#linux-image-}
kdir=$cache/$release
if [ ! -f "$kdir/vmlinux" ]; then
    say "fetching $pkg"
    rm -rf "$kdir" && mkdir -p "$kdir/x"
    (cd "$kdir" && apt-get download -q -o APT::Sandbox::User="$(id -un)" "$pkg" > /dev/null)
    dpkg-deb --fsys-tarfile "$kdir"/*.deb |
        tar -x -C "$kdir/x" --wildcards "./boot/vmlinuz-$release" \
            '*/kernel/drivers/parport/parport.ko*' '*/kernel/drivers/parport/parport_pc.ko*' \
            '*/kernel/drivers/char/ppdev.ko*'
    # The uncompressed kernel boots in half the time: the payload is the
    # first xz stream of the bzImage.
    z=$kdir/x/boot/vmlinuz-$release
    off=$(LC_ALL=C grep -obUa "$(printf '\3757zXZ')" "$z" | head -n 1 | cut -d: -f1)
    [ -n "$off" ] || die "$z: no xz payload"
    tail -c +$((off + 1)) "$z" | xz -dc --single-stream > "$kdir/vmlinux.part"
    mv "$kdir/vmlinux.part" "$kdir/vmlinux"
    rm -f "$kdir"/*.deb
fi

# --- chipburn for the guest: static, and sanitized with its libraries ----
build() { # DIR CMAKE_ARGS...
    dir=$1
    shift
    cmake -S "$src" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" "$@" > "$dir.log" 2>&1 &&
        cmake --build "$dir" --target chipburn -j4 >> "$dir.log" 2>&1 ||
        { cat "$dir.log" >&2; die "cannot build chipburn in $dir"; }
}
build "$work/static" -DCHIPBURN_SANITIZE=OFF -DCMAKE_EXE_LINKER_FLAGS=-static
build "$work/asan" -DCHIPBURN_SANITIZE=ON
# The guest has no C library of its own, apart from the one the sanitized
# program brings: the static program must need none.
! readelf -l "$work/static/chipburn" | grep -q 'program interpreter' ||
    die "$work/static/chipburn is not static"

# --- the bench: the same sessions with an empty socket -------------------
. "$here/sessions.sh"
bench=$work/bench
rm -rf "$bench" && mkdir -p "$bench"
printf '\002\000\060\022\064\377\200\376' > "$bench/image.bin"
for s in $sessions; do
    eval "printf \"\$$s\"" > "$bench/$s.in"
    eval "args=\${args_$s:-}"
    printf '%s\n' "$args" > "$bench/$s.args"
    rm -rf "$bench/$s.d" && mkdir "$bench/$s.d" && cp "$bench/image.bin" "$bench/$s.d/"
    st=0
    (cd "$bench/$s.d" && CHIPBURN_SIM_FAULT=nochip CHIPBURN_SIM_CLOCK=virtual CHIPBURN_SIM_PORTS=1 \
        CHIPBURN_SIM_TRACE="$bench/$s.trace" "$sim" $args 1 < "$bench/$s.in" > "$bench/$s.want" 2> "$bench/$s.err") || st=$?
    echo $st > "$bench/$s.status"
    [ ! -s "$bench/$s.err" ] || die "the bench wrote errors for session $s: $(cat "$bench/$s.err")"
done
cp "$bench/whole.d/saved.bin" "$bench/saved.want"

# --- the initramfs ---------------------------------------------------------
root=$work/root
rm -rf "$root" && mkdir -p "$root/bin" "$root/vm" "$root/etc" "$root/proc" "$root/sys" "$root/dev" "$root/opt/asan"
cp "$(command -v busybox)" "$root/bin/busybox"
ln -s busybox "$root/bin/sh"
cp "$work/static/chipburn" "$holder" "$root/bin/"
cp "$here/init" "$root/init" && chmod 755 "$root/init"
cp "$here/guest.sh" "$bench/image.bin" "$bench/saved.want" "$root/vm/"
for s in $sessions; do cp "$bench/$s.in" "$bench/$s.args" "$bench/$s.want" "$bench/$s.status" "$root/vm/"; done
moddir=$root/lib/modules/$release
mkdir -p "$moddir"
find "$kdir/x" -name '*.ko*' -exec cp {} "$moddir/" \;
busybox depmod -b "$root" "$release"
# AddressSanitizer cannot be linked statically: the sanitized program
# brings its shared libraries and loader, at the paths it names.
cp "$work/asan/chipburn" "$root/opt/asan/chipburn"
for lib in $(ldd "$work/asan/chipburn" | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done
(cd "$root" && find . | busybox cpio -o -H newc 2> /dev/null) > "$work/initrd.cpio"

# --- the machine ---------------------------------------------------------
accel=tcg
if { [ -d /sys/module/kvm_intel ] || [ -d /sys/module/kvm_amd ]; } && [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    accel=kvm
fi
rm -f "$work/console.log" "$work/guest.log" "$work/qemu.log"
say "booting $release ($accel)"
st=0
# In the foreground: a kill of the test reaches the machine too.
timeout --foreground -k 10 $vm_timeout qemu-system-x86_64 -accel $accel -nodefaults -display none -no-reboot \
    -nic none -m 512 -kernel "$kdir/vmlinux" -initrd "$work/initrd.cpio" \
    -append "console=ttyS0 panic=-1 quiet" \
    -serial "file:$work/console.log" -serial "file:$work/guest.log" \
    -chardev null,id=lpt -device isa-parallel,chardev=lpt,iobase=0x378,irq=7 \
    -trace 'parallel_ioport_*' -D "$work/qemu.log" || st=$?
tr -d '\r' < "$work/guest.log" > "$work/guest.txt" 2> /dev/null || : > "$work/guest.txt"
cat "$work/guest.txt"
guest=$(sed -n 's/^STATUS \([0-9]*\)$/\1/p' "$work/guest.txt" | tail -n 1)
if [ -z "$guest" ]; then
    tail -n 20 "$work/console.log" 2> /dev/null || true
    [ $st = 124 ] && die "the machine did not finish within $vm_timeout s"
    die "the machine died before the guest's checks ended (qemu status $st)"
fi
regs=0
python3 "$here/registers.py" "$work/qemu.log" "$work/guest.txt" "$bench" || regs=1
[ "$guest" = 0 ] || die "$guest checks failed in the guest"
[ $regs = 0 ] || die "the register accesses differ from the bench's"
say "all checks passed"
