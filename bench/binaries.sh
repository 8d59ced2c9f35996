#!/usr/bin/env bash
# Speed of each plug-in binary of a build in ns per frame, through the same
# peer benchmark: the Linux .so natively, the two Windows DLLs with the
# Windows builds of the benchmark under wine. For each configuration (the
# defaults, the compressor alone, each clip curve alone, every stage on with
# each clip curve) it prints noise and silence for each binary, each DLL's
# figure over the .so's, and silence over noise. Then the engine's floor:
# the gain envelopes' recurrence alone, against every stage on.
#
# Usage: bench/binaries.sh [BUILD_DIR] [--block N] [--rounds N]
#   BUILD_DIR defaults to build/release (built with the Windows DLLs).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$1
  shift
fi
block=512
rounds=15
while [[ $# -gt 0 ]]; do
  case $1 in
    --block) block=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

for arch in x86 x86_64; do
  cmake --build "$build/windows-$arch" --target skarnel-peerbench > /dev/null
done

# A wine prefix and home of the benchmark's own, its server stopped and
# both removed on exit.
home=$(mktemp -d)
trap 'WINEPREFIX=$home/wine wineserver -k 2> /dev/null || true; rm -rf "$home"' EXIT
cmake -DPREFIX="$home/wine" -DWINE="$(command -v wine)" -P cmake/WinePrefix.cmake > /dev/null
export WINEPREFIX=$home/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME=$home

defaults='0=0.5,1=0.5,2=0.5,3=0.5,4=1,5=1,6=0.5,7=0.25,8=0.562342,9=0.5,10=0'
configurations=(
  "defaults|$defaults" "compressor|$defaults,4=0.6"
  "sinus|$defaults,10=0.25" "sinus-wrap|$defaults,10=0.45" "sharp-sinus|$defaults,10=0.65"
  "atan|$defaults,10=1"
  "all-on-atan|10=1" "all-on-sinus|10=0.25" "all-on-wrap|10=0.45" "all-on-sharp|10=0.65")

# measure BINARY SETTINGS: "noise silence" in ns per frame.
measure() {
  local binary=$1 settings=$2 out
  local args=(--blocks "$block" --rounds "$rounds" --seconds 10)
  case $binary in
    linux-x86_64)
      out=$(timeout 300 "$build/peerbench/skarnel-peerbench" \
        --skarnel "$build/plugin/skarnel-linux-x86_64.so@$settings" "${args[@]}") ;;
    windows-x86)
      out=$(WINEPATH="Z:/usr/lib/gcc/i686-w64-mingw32/12-posix;Z:/usr/i686-w64-mingw32/lib" \
        timeout 300 wine "$build/windows-x86/peerbench/skarnel-peerbench.exe" \
        --skarnel "Z:$PWD/$build/plugin/skarnel-windows-x86.dll@$settings" "${args[@]}") ;;
    windows-x86_64)
      out=$(WINEPATH="Z:/usr/lib/gcc/x86_64-w64-mingw32/12-posix;Z:/usr/x86_64-w64-mingw32/lib" \
        timeout 300 /usr/lib/wine/wine64 "$build/windows-x86_64/peerbench/skarnel-peerbench.exe" \
        --skarnel "Z:$PWD/$build/plugin/skarnel-windows-x86_64.dll@$settings" "${args[@]}") ;;
  esac
  echo "$(awk '/^Skarnel.* noise /{print $4}' <<< "$out") $(awk '/^Skarnel.* silence /{print $4}' <<< "$out")"
}

printf '%-13s %-15s %-15s %-15s %-11s %s\n' "ns/frame" ".so noise/sil" "x86 noise/sil" \
  "x64 noise/sil" "x86,x64/.so" "silence/noise .so,x86,x64"
for entry in "${configurations[@]}"; do
  name=${entry%%|*}
  settings=${entry#*|}
  read -r so_n so_s <<< "$(measure linux-x86_64 "$settings")"
  read -r x86_n x86_s <<< "$(measure windows-x86 "$settings")"
  read -r x64_n x64_s <<< "$(measure windows-x86_64 "$settings")"
  awk -v n="$name" -v a="$so_n" -v b="$so_s" -v c="$x86_n" -v d="$x86_s" -v e="$x64_n" -v f="$x64_s" \
    'BEGIN { printf "%-13s %6.1f %6.1f   %6.1f %6.1f   %6.1f %6.1f   %4.2f %4.2f   %4.2f %4.2f %4.2f\n",
             n, a, b, c, d, e, f, c / a, e / a, b / a, d / c, f / e }'
done

"$build/bench/engine/skarnel_engine_bench" --benchmark_filter='EnvelopeFloor|EveryStageOn/512' \
  --benchmark_min_time=0.5 2> /dev/null | awk '/time_per_frame/ { sub(/.*time_per_frame=/, ""); print }' |
  { read -r floor; read -r chain
    echo "floor (envelope recurrence) $floor, every stage on (Atan) $chain per frame"; }
