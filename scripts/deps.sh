#!/bin/sh
# Installs the Debian packages that chipburn's build and tests need, when
# they are missing. Usage: scripts/deps.sh [run|test|doc]
# (doc: what scripts/waveforms.sh needs to draw doc/waveforms/)
set -e
want="cmake g++ make"
[ "$1" = doc ] && want="$want gtkwave xvfb xauth xdotool imagemagick python3"
[ "$1" = test ] && want="$want libgtest-dev libgmock-dev clang libclang-rt-14-dev dosbox sigrok-cli python3 groff-base"

missing=""
for pkg in $want; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  echo "chipburn needs these Debian packages:$missing" >&2
  echo "install them with: apt-get install$missing" >&2
  exit 1
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "installing:$missing" >&2
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
