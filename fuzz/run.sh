#!/bin/sh
# Builds the fuzz targets (the fuzz preset: clang, address and undefined-
# behaviour sanitizers) and runs each for its share of a bounded time over a
# copy of its kept seed corpus (fuzz/corpus/<target>/). Exits non-zero when
# a fuzzer finds a crash, a sanitizer report or a broken property; the
# input that did it is left in build/fuzz/artifacts/<target>/. Prints each
# target's coverage (libFuzzer's counters) at the end.
#   fuzz/run.sh [seconds]     (default 90 in all; FUZZ_SECONDS works too)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-90}}
build=$root/build/fuzz

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=$(ls "$root"/fuzz/corpus)
count=$(echo "$targets" | wc -w)
share=$((seconds / count))
[ "$share" -ge 1 ] || share=1

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
summary=""
for target in $targets; do
  # The kept seeds stay as they are; what the run finds goes to a scratch copy.
  work=$build/corpus/$target
  artifacts=$build/artifacts/$target
  log=$build/$target.log
  rm -rf "$work"
  mkdir -p "$work" "$artifacts"
  cp "$root"/fuzz/corpus/"$target"/* "$work"/
  code=0
  "$build"/fuzz/skarnel_fuzz_"$target" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts"/ "$work" >"$log" 2>&1 || code=$?
  tail -n 20 "$log"
  coverage=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -n 1 |
    sed -n 's/.* cov: \([0-9]*\).* corp: \([0-9]*\).*/\1 counters, \2 inputs/p')
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  summary="$summary$target: ${coverage:-?}, ${runs:-?} runs in $share s\n"
  if [ "$code" -ne 0 ]; then
    echo "fuzz/run.sh: $target failed (exit $code); inputs in $artifacts" >&2
    status=$code
  fi
done
printf "fuzz/run.sh: coverage\n$summary"
exit "$status"
