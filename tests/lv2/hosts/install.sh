#!/usr/bin/env bash
# `cmake --install` of the lv2 component puts the bundle into
# <prefix>/lib/lv2/skarnel.lv2, where lv2ls finds it and lv2info reads its
# binary. Usage: install.sh BUNDLE BUILD_DIR
source "$(dirname "$0")/common.sh"
need lv2ls lv2info
setup "$1"
run 120 cmake --install "$2" --component lv2 --prefix "$WORK/prefix" >"$WORK/install.log" ||
  { cat "$WORK/install.log"; fail "cmake --install failed"; }
installed=$WORK/prefix/lib/lv2/skarnel.lv2
for file in manifest.ttl skarnel.ttl skarnel.so; do
  [[ -f $installed/$file ]] || fail "no $file in $installed"
done
[[ $(ls "$installed" | wc -l) -eq 3 ]] || fail "more than the bundle's three files: $(ls "$installed")"
export LV2_PATH=$WORK/prefix/lib/lv2
run 60 lv2ls >"$WORK/ls.txt"
grep -qx "$LV2_URI" "$WORK/ls.txt" || fail "lv2ls does not find the installed bundle"
run 60 lv2info "$LV2_URI" >"$WORK/info.txt"
grep -qF "Binary:            file://$installed/skarnel.so" "$WORK/info.txt" ||
  { cat "$WORK/info.txt"; fail "lv2info does not read the installed binary"; }
echo "installed into $installed and found by lv2ls"
