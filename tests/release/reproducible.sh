#!/usr/bin/env bash
# Two release builds of this repository's HEAD, each in a clone of its own in
# a different folder, give byte-identical dist/ folders.
# Usage: tests/release/reproducible.sh [KEEP]
#   KEEP  a folder to copy the first build's dist/ to, for further checks
# Uncommitted changes are not in the clones: commit first.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
repository=$(git -C "$here" rev-parse --show-toplevel)
keep=${1:-}

# release IN [COMMAND...]: clones HEAD into IN and runs release.sh there,
# under COMMAND.
release() {
  local folder=$1
  shift
  git clone -q --no-hardlinks "$repository" "$folder" &&
    (cd "$folder" && timeout 1800 "$@" scripts/release.sh)
}

# The second build runs three days and five hours later, as faketime tells
# the programs: a time of the build that reaches a package shows.
first=$scratch/a/skarnel
second=$scratch/a-longer-folder/and/deeper/skarnel-second
check "release.sh in $first" release "$first"
if command -v faketime >/dev/null; then
  check "release.sh in $second, three days later" release "$second" faketime -f +3d5h
else
  skip "a later build" "faketime is not installed (scripts/deps.sh installs it)"
  check "release.sh in $second" release "$second"
fi

same_bytes() {
  local name status=0
  diff <(cd "$first/dist" && ls -A) <(cd "$second/dist" && ls -A) || return 1
  for name in $(cd "$first/dist" && ls -A); do
    cmp "$first/dist/$name" "$second/dist/$name" || status=1
  done
  return $status
}
check "both dist/ folders hold the same files, byte for byte" same_bytes

# The comparison above finds a build folder's path only by its differing;
# this names the files that hold one.
no_build_path() {
  local unpacked=$scratch/unpacked found
  mkdir -p "$unpacked"
  dpkg-deb -x "$first"/dist/skarnel_*_amd64.deb "$unpacked/deb" &&
    unzip -q "$first"/dist/skarnel-*-windows.zip -d "$unpacked/zip" || return 1
  found=$(grep -rlaF -e "$first" -e "$second" "$unpacked")
  [[ -z $found ]] || { echo "build folders named in: $found"; return 1; }
}
check "no package file names the folder it was built in" no_build_path

names_every_package() {
  local package count
  count=$(wc -l <"$first/dist/SHA256SUMS")
  for package in skarnel-*-windows.zip skarnel-*-setup.exe 'skarnel_*_amd64.deb'; do
    (cd "$first/dist" && compgen -G "$package" >/dev/null) || { echo "no $package"; return 1; }
  done
  [[ $count -eq 3 ]] && (cd "$first/dist" && sha256sum --quiet -c SHA256SUMS)
}
check "dist/ holds the three packages and SHA256SUMS over them" names_every_package

if [[ -n $keep && -d $first/dist ]]; then
  rm -rf "$keep"
  cp -r "$first/dist" "$keep"
fi
summary
