#!/usr/bin/env bash
# Writes the man pages, gzipped, from the command's own help: skarnel.1 and a
# page per subcommand that `skarnel --help` lists (skarnel-render.1, ...),
# each with the exit status and the files of common.h2m. The folder OUTPUT
# is replaced whole once every page is written.
# Usage: man-pages.sh COMMAND VERSION OUTPUT
#   COMMAND  the skarnel binary; help2man runs it through the shell, so it
#            is run by its name in its own folder, whatever the path holds
#   VERSION  the version the pages give
# SOURCE_DATE_EPOCH dates the pages.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command=$1
version=$2
output=$3
folder=$(dirname "$command")
name=./$(basename "$command")
export LC_ALL=C.UTF-8

work=$(mktemp -d "$output.tmp.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The subcommands and their one-line descriptions, from the main help.
subcommands=$(cd "$folder" && "$name" --help |
  sed -n '/^Subcommands:/,$s/^  \([a-z][a-z-]*\)  *\(.*\)$/\1 \2/p')
[[ -n $subcommands ]] || { echo "man-pages.sh: no subcommands in $command --help" >&2; exit 1; }

see_also=$work/see-also.h2m
{
  echo '[SEE ALSO]'
  while read -r subcommand _; do
    echo ".BR skarnel\\-$subcommand (1),"
  done <<<"$subcommands"
  echo 'each subcommand from its own help;'
  echo '.IR /usr/share/doc/skarnel/cli.md .'
} >"$see_also"

page() {  # NAME DESCRIPTION [HELP2MAN ARGUMENTS...]
  local page=$work/$1.1
  (cd "$folder" && "${HELP2MAN:-help2man}" --no-info --no-discard-stderr "--name=$2" "${@:3}" \
    --include="$here/common.h2m" --include="$see_also" --output="$page" "$name")
  gzip -9 -n "$page"
}
page skarnel "render audio through the Skarnel compressor and other VST 2.4 effects" \
  --include="$here/skarnel.h2m"
while read -r subcommand description; do
  # The description's first letter in lower case, as NAME lines read, and
  # without a pointer to the help the page itself is made from.
  description=${description% (skarnel $subcommand --help)}
  page "skarnel-$subcommand" "${description,}" \
    "--help-option=$subcommand --help" "--version-string=skarnel-$subcommand $version"
done <<<"$subcommands"

rm -f "$see_also"
chmod 0644 "$work"/*.gz
chmod 0755 "$work"
sync "$work"/*.gz
rm -rf "$output"
mv "$work" "$output"
trap - EXIT
