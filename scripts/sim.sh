#!/bin/sh
# Builds chipburn and starts it on the simulated bench, in the current
# folder (where the bench keeps its chip file, at89c2051.sim).
# Arguments go to the program: scripts/sim.sh 1
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" run
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target chipburn-sim >/dev/null
exec "$root/build/sim/chipburn-sim" "$@"
