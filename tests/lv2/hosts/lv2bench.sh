#!/usr/bin/env bash
# lv2bench (lilv-utils) runs the plug-in at its defaults and reports its
# time; printed per frame for the record, not held to a figure (the
# benchmarks in bench/ measure speed). Usage: lv2bench.sh BUNDLE
source "$(dirname "$0")/common.sh"
need lv2bench
setup "$1"
frames=1048576
block=512
run 120 lv2bench -n "$frames" -b "$block" "$LV2_URI" >"$WORK/bench.txt" 2>"$WORK/bench.err" ||
  { cat "$WORK/bench.err"; fail "lv2bench failed"; }
seconds=$(awk -v uri="$LV2_URI" '$2 == uri { print $1 }' "$WORK/bench.txt")
[[ -n $seconds ]] || { cat "$WORK/bench.txt" "$WORK/bench.err"; fail "lv2bench did not run $LV2_URI"; }
awk -v s="$seconds" -v n="$frames" -v b="$block" \
  'BEGIN { if (!(s > 0)) exit 1; printf "lv2bench: %d frames in blocks of %d, %.3f ns per frame\n", n, b, s / n * 1e9 }' ||
  fail "lv2bench reported no time"
