#!/bin/sh
# Debian's Qtractor plug-in scanner on the built file:
#   qtractor_scan.sh SCANNER FILE.clap
# The scanner reads "CLAP:path" lines and answers one line per plug-in,
#   CLAP|name|audio ins:outs|MIDI ins:outs|parameters ins:outs|flags|path|index|id
# It gets its own HOME, no display and a time limit.
set -eu
scanner=$1
file=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
line=$(echo "CLAP:$file" | HOME=$work QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" | head -n 1)
echo "qtractor_plugin_scan: $line"
echo "$line" | awk -F'|' -v file="$file" '
  $1 == "CLAP" && $2 ~ /^Skarnel v[0-9]+\.[0-9]+$/ && $3 == "2:2" && $4 == "0:0" && $5 == "12:0" &&
  $6 !~ /GUI/ && $7 == file && $8 == "0" { ok = 1 }
  END { exit ok ? 0 : 1 }'
