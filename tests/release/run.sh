#!/usr/bin/env bash
# Every check of the release packages: two release builds compared, then the
# first one's packages tried as users install them.
# Usage: tests/release/run.sh HOSTS
#   HOSTS  a build tree with the plug-in suites, Linux and Windows
#          (build/release after scripts/test.sh release, or build/ci after
#          scripts/test.sh ci). When it also made the release packages (the
#          ci preset does), they are the first build's, and only the second
#          build is made here: one build fewer.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
hosts=$1
dist=$(mktemp -d "${TMPDIR:-/tmp}/skarnel-dist.XXXXXX")
trap 'rm -rf "$dist"' EXIT

first=()
grep -q '^SKARNEL_PACKAGE:BOOL=ON$' "$hosts/CMakeCache.txt" 2>/dev/null && first=("$hosts")

status=0
"$here/reproducible.sh" "$dist/dist" "${first[@]}" || status=1
if [[ -d $dist/dist ]]; then
  "$here/windows.sh" "$dist/dist" "$hosts" || status=1
  "$here/deb.sh" "$dist/dist" "$hosts" || status=1
else
  echo "FAIL no release build to check" >&2
  status=1
fi
exit $status
