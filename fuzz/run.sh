#!/bin/sh
# Builds the fuzz target (the fuzz preset: clang, address and undefined-
# behaviour sanitizers) and runs it for a bounded time over a copy of the
# kept seed corpus. Exits non-zero when the fuzzer finds a crash, a sanitizer
# report or a broken property; the input that did it is left in
# build/fuzz/artifacts/.
#   fuzz/run.sh [seconds]     (default 90; FUZZ_SECONDS works too)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-90}}
build=$root/build/fuzz

cd "$root"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The kept seeds stay as they are; what the run finds goes to a scratch copy.
work=$build/corpus
artifacts=$build/artifacts
rm -rf "$work"
mkdir -p "$work" "$artifacts"
cp "$root"/fuzz/corpus/* "$work"/

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"$build"/fuzz/skarnel_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts"/ "$work" || status=$?
if [ "$status" -ne 0 ]; then
  echo "fuzz/run.sh: the fuzzer failed (exit $status); inputs in $artifacts" >&2
fi
exit "$status"
