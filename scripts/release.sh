#!/usr/bin/env bash
# Builds the release packages from scratch (the package preset, in
# build/package) and writes them to dist/:
#   skarnel-VERSION-windows.zip   both Windows DLLs, the install note, LICENSE
#   skarnel-VERSION-setup.exe     the Windows installer
#   skarnel-plugins_VERSION-REVISION_amd64.deb  the Debian package of the
#                                 plug-ins (VST 2.4, VST 3, LV2)
#   skarnel_VERSION-REVISION_amd64.deb  the Debian package of the command
#   SHA256SUMS
# Two runs on one commit give the same bytes, wherever the tree lies: every
# date is SOURCE_DATE_EPOCH, the last commit's unless it is set.
# Usage: scripts/release.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh --no-web

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || {
    echo "release.sh: no git history to date the packages by: set SOURCE_DATE_EPOCH" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8
umask 022

build=build/package
rm -rf "$build"
cmake --preset package -DSKARNEL_DIST_DIR="$root/$build/dist"
cmake --build --preset package
(cd "$build" && cpack -G DEB)

shopt -s nullglob
packages=("$build"/dist/skarnel-*-windows.zip "$build"/dist/skarnel-*-setup.exe
          "$build"/dist/skarnel_*_amd64.deb "$build"/dist/skarnel-plugins_*_amd64.deb)
if [[ ${#packages[@]} -ne 4 ]]; then
  echo "release.sh: expected four packages in $build/dist, found: ${packages[*]}" >&2
  exit 1
fi

# dist/ is replaced whole, and only once the new one is complete and on disk.
staging=$(mktemp -d "$root/.dist.XXXXXX")
trap 'rm -rf "$staging" "$staging.old"' EXIT
chmod 0755 "$staging"
cp "${packages[@]}" "$staging/"
(cd "$staging" && sha256sum -- *.zip *.exe *.deb >SHA256SUMS)
sync "$staging"/*
[[ -e dist ]] && mv dist "$staging.old"
mv "$staging" dist
echo "release.sh: wrote dist/:"
(cd dist && cat SHA256SUMS)
