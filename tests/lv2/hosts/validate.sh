#!/usr/bin/env bash
# lv2_validate (lv2-dev, through sord_validate and the installed schemas):
# the bundle's data has no error. Usage: validate.sh BUNDLE
source "$(dirname "$0")/common.sh"
need lv2_validate sord_validate
setup "$1"
run 120 lv2_validate "$BUNDLE/manifest.ttl" "$BUNDLE/skarnel.ttl" >"$WORK/validate.log" 2>&1 ||
  { cat "$WORK/validate.log"; fail "lv2_validate exited with $?"; }
grep -v '^Skipping file' "$WORK/validate.log" || true
grep -q '^Found 0 errors' "$WORK/validate.log" || fail "lv2_validate found errors"
if grep -qi 'warning' "$WORK/validate.log"; then fail "lv2_validate warned"; fi
echo "lv2_validate: 0 errors"
