#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The benchmark's write row, -w on the whole chipburn-sim with the real
# clock (about 10 s): it runs to its end (its figures are numbers, not "skipped" for a run that
# failed) and no wait was shorter than its minimum, which holds however
# slow the machine is. The speed figures themselves are not judged here.
bench=$1
out=$("$bench" --rows write) || { echo "chipburn-bench exited with status $?"; exit 1; }
echo "$out" | awk '
  NF == 2 { value[$1] = $2 }
  END {
    bad = 0
    split("write_measured_ms write_ratio write_min_wait_ratio", names, " ")
    for (i in names) {
      if (value[names[i]] !~ /^[0-9]+(\.[0-9]+)?$/) { print names[i] ": " value[names[i]]; bad = 1 }
    }
    if (!bad && value["write_min_wait_ratio"] + 0 < 1) {
      print "write: a wait was shorter than its minimum"; bad = 1
    }
    exit bad
  }' || { echo "$out"; exit 1; }
