#!/usr/bin/env bash
# The validator on peer plug-ins from Debian's archive, at the default
# level: each run must come to its summary with a line for every check of
# the level, whatever the plug-in passes. Usage: peers.sh VALIDATOR PLUGIN...
# Skips (exit code 77) when a plug-in is not installed (scripts/packages.txt
# has lsp-plugins-vst and zam-plugins). SKARNEL_VALIDATE_ARGS adds arguments
# to every run (the sanitizer builds ask for --quick).
set -uo pipefail
validator=$1
shift
for plugin in "$@"; do
  if [[ ! -f $plugin ]]; then
    echo "SKIP: $plugin is not installed (lsp-plugins-vst, zam-plugins)"
    exit 77
  fi
done

# Checks the validator runs at its default level.
expected=$("$validator" --help | sed -n 's/.*default level runs \([0-9]*\) checks.*/\1/p')
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0
for plugin in "$@"; do
  report="$home/report.txt"
  # shellcheck disable=SC2086 # the extra arguments are words
  HOME="$home" timeout --kill-after=10 600 "$validator" --plugin "$plugin" ${SKARNEL_VALIDATE_ARGS:-} \
    >"$report" 2>"$home/stderr.txt"
  code=$?
  cat "$report"
  summary=$(grep -E '^[0-9]+ checks at level 5: ' "$report")
  lines=$(grep -cE '^(PASS|FAIL|WARN|INFO) ' "$report")
  if [[ $code -ne 0 && $code -ne 1 ]]; then
    echo "validator ended with exit code $code on $plugin"
    status=1
  elif [[ -z $summary || $lines -ne ${summary%% *} || ( -n $expected && $lines -ne $expected ) ]]; then
    echo "incomplete report on $plugin: $lines check lines, expected ${expected:-?}"
    status=1
  fi
  echo
done
exit $status
