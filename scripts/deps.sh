#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages that chipburn's build and tests need, when
# they are missing. Usage: scripts/deps.sh [run|test|doc]
# As root it installs them, as another user through sudo; without either it
# names them all and the command to run as root, and fails.
# (doc: what scripts/waveforms.sh needs to draw doc/waveforms/; test: the
# bridge's firmware is built with gcc-avr, avr-libc and binutils-avr, and
# its tests run it in simavr, libsimavr-dev; test also brings Qt 6, for
# chipburn-gui and its tests)
set -e
want="cmake g++ make"
[ "$1" = doc ] && want="$want gtkwave xvfb xauth xdotool imagemagick python3"
[ "$1" = test ] && want="$want gettext po4a libgtest-dev libgmock-dev clang libclang-rt-14-dev dosbox sigrok-cli python3 groff-base xvfb xdotool imagemagick sdcc sdcc-ucsim srecord qemu-system-x86 busybox-static xz-utils acl gcc-avr avr-libc binutils-avr libsimavr-dev qt6-base-dev desktop-file-utils appstream"

missing=""
for pkg in $want; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0

# The package lists may be empty (a fresh system): update first.
install="apt-get update && apt-get install -y$missing"
as_root() {
  echo "chipburn needs these Debian packages, missing here:$missing" >&2
  echo "install them as root, then run this again:" >&2
  echo "  su -c '$install'" >&2
  echo "or, where sudo is set up for you:" >&2
  echo "  sudo sh -c '$install'" >&2
  exit 1
}

if [ "$(id -u)" -eq 0 ]; then
  echo "installing:$missing" >&2
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
elif command -v sudo >/dev/null; then
  # sudo drops the environment: the front end goes through env.
  echo "installing through sudo:$missing" >&2
  sudo apt-get update -qq || as_root
  sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null || as_root
else
  as_root
fi
