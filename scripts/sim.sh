#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds chipburn-sim and starts it on the simulated bench, in the current
# folder (where the bench keeps its chip file, at89c2051.sim).
# Arguments go to the program: scripts/sim.sh 1
# It needs only the compiler: the tests stay off, in a build folder of its
# own (build-sim), so that it never meets the test command's configuration.
# With GNU gettext's tools there, its catalogues are built too and used from
# that folder: LANGUAGE=en scripts/sim.sh 1 speaks English.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-sim"
"$root/scripts/deps.sh" run
cmake -S "$root" -B "$build" -DCHIPBURN_TESTS=OFF >/dev/null
cmake --build "$build" -j"${CHIPBURN_JOBS:-$(nproc)}" --target chipburn-sim chipburn-catalogues >/dev/null
CHIPBURN_LOCALEDIR=${CHIPBURN_LOCALEDIR:-$build/locale}
export CHIPBURN_LOCALEDIR
exec "$build/sim/chipburn-sim" "$@"
