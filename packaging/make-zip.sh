#!/bin/sh
# make-zip.sh STAGE OUTPUT: OUTPUT becomes a zip of the files below STAGE,
# each under one top folder named as STAGE is, in the order of their names,
# with no extra fields (owners, further times), times read in UTC: the same
# files give the same bytes. Written through a temporary file, flushed to
# disk before it takes OUTPUT's name.
set -eu
stage=${1%/}
output=$2
case $output in /*) ;; *) output="$(pwd)/$output" ;; esac
tmp="$output.tmp.$$"
trap 'rm -f "$tmp"' EXIT
top=$(basename "$stage")
cd "$(dirname "$stage")"
find "$top" -type f -print | LC_ALL=C sort | TZ=UTC zip -X -D -q -9 -@ "$tmp"
sync "$tmp"
mv -f "$tmp" "$output"
trap - EXIT
