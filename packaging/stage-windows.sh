#!/bin/sh
# stage-windows.sh STAGE EPOCH NAME=SOURCE...: makes STAGE anew holding each
# SOURCE as STAGE/NAME, as the Windows packages ship it: text files (.txt)
# with Windows line ends, every file 0644 and every folder 0755, every time
# EPOCH (seconds since 1970), so that the zip and the installer made from
# STAGE depend on the files' contents alone.
set -eu
stage=$1
epoch=$2
shift 2
rm -rf "$stage"
mkdir -p "$stage"
for pair in "$@"; do
  name=${pair%%=*}
  source=${pair#*=}
  mkdir -p "$stage/$(dirname "$name")"
  case $name in
    *.txt) sed 's/\r*$/\r/' "$source" >"$stage/$name" ;;
    *) cp "$source" "$stage/$name" ;;
  esac
done
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
find "$stage" -exec touch -h -d "@$epoch" {} +
