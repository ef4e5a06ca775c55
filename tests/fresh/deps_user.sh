#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# scripts/deps.sh as a user without root or sudo, on a system where nothing
# is installed yet (an empty dpkg database): it must fail, install nothing,
# and name every missing package in a command to run as root, package
# lists updated first. As root the test drops to nobody.
# Usage: deps_user.sh DEPS.SH WORK
set -eu
deps=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
# What the user reads and runs: a folder of its own under /tmp, since the
# build tree may lie in one that only its owner may enter (a clone under
# mktemp -d's folder, root's home).
user_dir=$(mktemp -d)
trap 'rm -rf "$user_dir"' EXIT
mkdir -p "$user_dir/admin" "$user_dir/bin"
: >"$user_dir/admin/status"
cp "$deps" "$user_dir/deps.sh"
deps=$user_dir/deps.sh
# What deps.sh runs, and no sudo.
for tool in dpkg-query grep id; do
  ln -s "$(command -v "$tool")" "$user_dir/bin/$tool"
done
chmod -R a+rX "$user_dir"

as_user() {
  set -- env -i PATH="$user_dir/bin" DPKG_ADMINDIR="$user_dir/admin" "$@"
  if [ "$(id -u)" -eq 0 ]; then
    set -- setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
  fi
  "$@"
}

# The packages of the printed su -c command, one a line, sorted.
packages() {
  sed -n "s/^  su -c 'apt-get update && apt-get install -y \(.*\)'\$/\1/p" "$1" | tr ' ' '\n' | sort
}

for what in run test; do
  status=0
  as_user /bin/sh "$deps" "$what" >"$work/$what.out" 2>&1 || status=$?
  if [ "$status" -ne 1 ]; then
    cat "$work/$what.out" >&2
    echo "deps.sh $what: status $status, not 1" >&2
    exit 1
  fi
  if grep -q installing "$work/$what.out"; then
    echo "deps.sh $what tried to install" >&2
    exit 1
  fi
  packages "$work/$what.out" >"$work/$what.list"
  grep -q "^  sudo sh -c 'apt-get update && apt-get install -y " "$work/$what.out" || {
    cat "$work/$what.out" >&2
    echo "deps.sh $what: no sudo form of the command" >&2
    exit 1
  }
done

# run: the compiler and the build tools; test: all of those and GoogleTest.
printf '%s\n' cmake g++ make | sort | cmp -s - "$work/run.list" || {
  cat "$work/run.out" >&2
  echo "deps.sh run: not the build's packages" >&2
  exit 1
}
[ -n "$(comm -23 "$work/run.list" "$work/test.list")" ] && {
  echo "deps.sh test leaves out packages of deps.sh run" >&2
  exit 1
}
grep -qx libgtest-dev "$work/test.list" || {
  cat "$work/test.out" >&2
  echo "deps.sh test: no libgtest-dev" >&2
  exit 1
}
exit 0
