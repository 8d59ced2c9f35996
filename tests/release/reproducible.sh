#!/usr/bin/env bash
# Two release builds of this repository's HEAD, each in a folder of its own,
# give byte-identical dist/ folders.
# Usage: tests/release/reproducible.sh [KEEP [FIRST]]
#   KEEP   a folder to copy the first build's dist/ to, for further checks
#   FIRST  a build tree of this checkout that made the packages already (the
#          ci preset's, build/ci, after scripts/test.sh ci): its packages are
#          the first build's, and only the second one is built here. Without
#          it, the first one is built in a clone too.
# Uncommitted changes are not in the clones: commit first.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
repository=$(git -C "$here" rev-parse --show-toplevel)
keep=${1:-}
first_tree=${2:-}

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
# The second build's folder has a space in its path, where every step
# (help2man among them) must still work.
second="$scratch/a-longer-folder/and deeper/skarnel-second"
if [[ -n $first_tree ]]; then
  # The tree's packages, made as release.sh makes them: the Debian package
  # by cpack from the built tree, the Windows ones by the build itself.
  first=$(git -C "$here" rev-parse --show-toplevel)
  first_build=$(cd "$first_tree" && pwd)
  from_tree() {
    (cd "$first_build" && SOURCE_DATE_EPOCH=$(git -C "$first" log -1 --format=%ct) TZ=UTC \
      LC_ALL=C.UTF-8 timeout 1800 cpack -G DEB) &&
      rm -rf "$scratch/first" && mkdir -p "$scratch/first" &&
      cp "$first_build"/dist/skarnel-*-windows.zip "$first_build"/dist/skarnel-*-setup.exe \
        "$first_build"/dist/skarnel*_amd64.deb "$scratch/first/" &&
      (cd "$scratch/first" && sha256sum -- *.zip *.exe *.deb >SHA256SUMS)
  }
  check "the packages of $first_build" from_tree
  first_dist=$scratch/first
else
  first=$scratch/a/skarnel
  check "release.sh in $first" release "$first"
  first_dist=$first/dist
fi
if command -v faketime >/dev/null; then
  check "release.sh in $second, three days later" release "$second" faketime -f +3d5h
else
  skip "a later build" "faketime is not installed (scripts/deps.sh installs it)"
  check "release.sh in $second" release "$second"
fi

same_bytes() {
  local name status=0
  diff <(cd "$first_dist" && ls -A) <(cd "$second/dist" && ls -A) || return 1
  for name in $(cd "$first_dist" && ls -A); do
    cmp "$first_dist/$name" "$second/dist/$name" || status=1
  done
  return $status
}
check "both dist/ folders hold the same files, byte for byte" same_bytes

# The comparison above finds a build folder's path only by its differing;
# this names the files that hold one.
no_build_path() {
  local unpacked=$scratch/unpacked found
  mkdir -p "$unpacked"
  dpkg-deb -x "$first_dist"/skarnel_*_amd64.deb "$unpacked/deb" &&
    dpkg-deb -x "$first_dist"/skarnel-plugins_*_amd64.deb "$unpacked/deb" &&
    unzip -q "$first_dist"/skarnel-*-windows.zip -d "$unpacked/zip" || return 1
  found=$(grep -rlaF -e "$first" -e "$second" "$unpacked")
  [[ -z $found ]] || { echo "build folders named in: $found"; return 1; }
}
check "no package file names the folder it was built in" no_build_path

names_every_package() {
  local package count
  count=$(wc -l <"$second/dist/SHA256SUMS")
  for package in skarnel-*-windows.zip skarnel-*-setup.exe 'skarnel_*_amd64.deb' \
    'skarnel-plugins_*_amd64.deb'; do
    (cd "$second/dist" && compgen -G "$package" >/dev/null) || { echo "no $package"; return 1; }
  done
  [[ $count -eq 4 ]] && (cd "$second/dist" && sha256sum --quiet -c SHA256SUMS)
}
check "dist/ holds the four packages and SHA256SUMS over them" names_every_package

if [[ -n $keep && -d $first_dist ]]; then
  rm -rf "$keep"
  cp -r "$first_dist" "$keep"
fi
summary
