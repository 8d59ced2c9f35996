#!/bin/sh
# gzip-file.sh SOURCE OUTPUT: OUTPUT becomes SOURCE compressed as Debian
# wants its documents (best compression, no name or time inside), written
# through a temporary file, flushed to disk, so that a failure leaves no
# half file.
set -eu
source=$1
output=$2
tmp="$output.tmp.$$"
trap 'rm -f "$tmp"' EXIT
gzip -9 -n -c "$source" >"$tmp"
chmod 0644 "$tmp"
sync "$tmp"
mv -f "$tmp" "$output"
trap - EXIT
