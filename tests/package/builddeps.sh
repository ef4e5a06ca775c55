#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The package build's test tools are the test command's: the <!nocheck>
# build dependencies of debian/control are the packages that
# scripts/deps.sh test installs, but for those of the two kinds of test that
# the package build does not run: the fuzzer (tests/fuzz/run.sh, clang) and
# the virtual machine (tests/vm, which needs the network); and for those
# that the package needs whatever the profile, plain build dependencies
# (the bridge's firmware compiler: the package holds the .hex; Qt 6, for
# chipburn-gui).
# Usage: builddeps.sh CONTROL DEPS.SH
set -eu
control=$1
deps=$2
not_in_package="clang libclang-rt-14-dev qemu-system-x86 busybox-static xz-utils"

# The packages of the " pkg <!nocheck>," lines of Build-Depends.
package=$(sed -n 's/^ *\([a-z0-9][a-z0-9.+-]*\)\( *([^)]*)\)\{0,1\} *<!nocheck>,\{0,1\} *$/\1/p' "$control" | sort)
# The packages deps.sh adds for test.
tests=$(sed -n 's/^\[ "$1" = test \] && want="$want \(.*\)"$/\1/p' "$deps" | tr ' ' '\n' | sort)
[ -n "$package" ] || { echo "$control: no <!nocheck> build dependency found" >&2; exit 1; }
[ -n "$tests" ] || { echo "$deps: no list of the tests' packages found" >&2; exit 1; }

wanted=$(printf '%s\n' $tests | grep -vxF "$(printf '%s\n' $not_in_package)" | sort)
# The plain " pkg," lines: there in every build, so the tests have them too.
plain=$(sed -n 's/^ *\([a-z0-9][a-z0-9.+-]*\)\( *([^)]*)\)\{0,1\},\{0,1\} *$/\1/p' "$control")
always=$(printf '%s\n' $plain | grep -xF "$(printf '%s\n' $wanted)" || true)
# And each of them is one that deps.sh installs, for the programs or the tests.
base=$(sed -n 's/^want="\(.*\)"$/\1/p' "$deps")
for pkg in $plain; do
    [ "$pkg" = debhelper-compat ] || printf '%s\n' $base $tests | grep -qxF "$pkg" || {
        echo "$control: $pkg is a build dependency that deps.sh never installs" >&2
        exit 1
    }
done
package=$(printf '%s\n' $package $always | sort -u)
if [ "$package" != "$wanted" ]; then
    echo "the <!nocheck> build dependencies and deps.sh test's packages differ:" >&2
    echo "  only in $control: $(printf '%s\n' $package | grep -vxF "$wanted" | tr '\n' ' ')" >&2
    echo "  only in $deps: $(printf '%s\n' $wanted | grep -vxF "$package" | tr '\n' ' ')" >&2
    exit 1
fi
