#!/usr/bin/env bash
# Measures Skarnel against two peer compressors from Debian through the same
# host, in one run: Compressor Stereo (lsp-plugins-vst) and ZamCompX2
# (zam-plugins). Installs the two packages when they are missing (root or
# sudo), finds their VST 2 binaries with dpkg -L and runs the peer benchmark.
#
# Usage: bench/peers.sh [BUILD_DIR] [bench arguments...]
#   BUILD_DIR defaults to build/release; the arguments go to the benchmark
#   (for instance --markdown, --blocks 32,512,4096, --rounds 51).
#
# Settings (normalised values, as `skarnel bench --params PATH@SETTINGS`
# shows them), chosen so that each compresses the benchmark's noise
# (-10.8 dBFS RMS) audibly, about 8 to 10 dB:
#   Skarnel            every stage on, the benchmark's own set (see --help).
#   Compressor Stereo  al=0.6: attack threshold -24 dB; the rest as it comes
#                      (downward, ratio 4:1, knee -6 dB, attack 20 ms,
#                      release 100 ms, no make-up).
#   ZamCompX2          Threshold=0.7: -24 dB; the rest as it comes (ratio
#                      4:1, knee 0 dB, attack 10 ms, release 80 ms, no
#                      make-up, sidechain off). Its third input, the
#                      sidechain, gets the left channel of the main signal.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
if [[ $# -gt 0 && $1 != -* ]]; then
  build=$1
  shift
fi

packages=(lsp-plugins-vst zam-plugins)
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The VST 2 binary of a package whose file name matches a pattern.
find_binary() {
  local package=$1 pattern=$2 path
  path=$(dpkg -L "$package" | grep -E "$pattern" | head -n 1 || true)
  if [[ -z $path || ! -f $path ]]; then
    echo "peers.sh: no file matching $pattern in $package" >&2
    exit 1
  fi
  echo "$path"
}
lsp=$(find_binary lsp-plugins-vst '/vst/.*compressor-stereo\.so$')
zam=$(find_binary zam-plugins '/vst/ZamCompX2-vst\.so$')

if [[ -x $build/cli/skarnel ]]; then
  bench=("$build/cli/skarnel" bench)
elif [[ -x $build/peerbench/skarnel-peerbench ]]; then
  bench=("$build/peerbench/skarnel-peerbench")
else
  echo "peers.sh: no skarnel or skarnel-peerbench in $build (build it first)" >&2
  exit 1
fi

exec "${bench[@]}" --plugin "$lsp@al=0.6" --plugin "$zam@Threshold=0.7" "$@"
