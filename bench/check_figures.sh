#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Smoke check of chipburn-bench --quick: it ends with status 0 and prints
# every figure line with a number; every operation's trace matched its
# expected sequence (otherwise its figures read "skipped"); and no wait was
# shorter than its minimum, which holds however slow the machine is.
# The speed figures themselves are not judged here.
bench=$1
out=$("$bench" --quick) || { echo "chipburn-bench exited with status $?"; exit 1; }
echo "$out" | awk '
  BEGIN {
    split("erase lock1 xread verify blank signature", ops, " ")
    split("bound_ticks bound_ms measured_ms ratio min_wait_ratio max_overshoot_us " \
          "waits_over_20us mean_overshoot_us untraced_ratio findings", figs, " ")
    for (o in ops) for (f in figs) want[ops[o] "_" figs[f]] = "number"
    split("program program_1051 program_4051", progs, " ")
    for (p in progs) {
      want[progs[p] "_bound_ticks"] = "number"
      want[progs[p] "_bound_ms"] = "number"
      want[progs[p] "_measured_ms"] = "skipped"
    }
    want["write_bound_ticks"] = "number"
    want["write_measured_ms"] = "skipped"
    want["hex_4k_save_ms"] = "number"
    want["hex_4k_load_ms"] = "number"
    want["menu_start_it_ms"] = "number"
    want["menu_start_en_ms"] = "number"
    want["pulses_over_110us_none_mean"] = "skipped"
    want["pulses_over_110us_both_mean"] = "skipped"
    want["progress_cost"] = "skipped"
    want["tread_ns"] = "number"
    want["program_virtual_s"] = "number"
  }
  NF == 2 { value[$1] = $2 }
  END {
    bad = 0
    for (name in want) {
      if (!(name in value)) { print "missing: " name; bad = 1; continue }
      v = value[name]
      if (want[name] == "number" && v !~ /^[0-9]+(\.[0-9]+)?$/) {
        print name " is not a number: " v; bad = 1
      } else if (want[name] == "skipped" && v != "skipped") {
        print name " should be skipped with --quick: " v; bad = 1
      }
    }
    for (o in ops) {
      name = ops[o] "_min_wait_ratio"
      if ((name in value) && value[name] + 0 < 1) {
        print ops[o] ": a wait was shorter than its minimum (" value[name] ")"; bad = 1
      }
    }
    exit bad
  }' || { echo "$out"; exit 1; }
