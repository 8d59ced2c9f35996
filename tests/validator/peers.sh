#!/usr/bin/env bash
# The validator on peer plug-ins from Debian's archive, default level,
# --quick: each run must come to its summary with a line for every check of
# the level, and FAIL exactly the checks the calibration table gives for it
# (timing checks aside). Usage: peers.sh VALIDATOR TABLE
# Skips (exit code 77) when a plug-in is not installed (scripts/packages.txt
# has lsp-plugins-vst and zam-plugins). SKARNEL_VALIDATE_ARGS adds arguments
# to every run; SKARNEL_PEER_VERDICTS=0 checks the reports' completeness
# only (the sanitizer builds: their validator is the one under test there,
# not the table).
set -uo pipefail
validator=$1
table=$2
folder=/usr/lib/vst
timing='^tail\.time$'

mapfile -t rows < <(grep -vE '^\s*(#|$)' "$table")
for row in "${rows[@]}"; do
  read -r plugin _ <<<"$row"
  if [[ ! -f $folder/$plugin ]]; then
    echo "SKIP: $folder/$plugin is not installed (lsp-plugins-vst, zam-plugins)"
    exit 77
  fi
done

# Checks the validator runs at its default level.
expected=$("$validator" --help | sed -n 's/.*default level runs \([0-9]*\) checks.*/\1/p')
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
status=0
for row in "${rows[@]}"; do
  read -r plugin fails <<<"$row"
  report="$home/report.txt"
  # shellcheck disable=SC2086 # the extra arguments are words
  HOME="$home" timeout --kill-after=10 300 "$validator" --plugin "$folder/$plugin" --quick \
    ${SKARNEL_VALIDATE_ARGS:-} >"$report" 2>"$home/stderr.txt"
  code=$?
  cat "$report"
  summary=$(grep -E '^[0-9]+ checks at level 5: ' "$report")
  lines=$(grep -cE '^(PASS|FAIL|WARN|INFO) ' "$report")
  got=$(awk '$1 == "FAIL" {print $2}' "$report" | grep -vE "$timing" | sort | tr '\n' ' ')
  want=$(tr ' ' '\n' <<<"$fails" | grep -v '^$' | grep -vE "$timing" | sort | tr '\n' ' ')
  if [[ $code -ne 0 && $code -ne 1 ]]; then
    echo "validator ended with exit code $code on $plugin"
    status=1
  elif [[ -z $summary || $lines -ne ${summary%% *} || ( -n $expected && $lines -ne $expected ) ]]; then
    echo "incomplete report on $plugin: $lines check lines, expected ${expected:-?}"
    status=1
  elif [[ ${SKARNEL_PEER_VERDICTS:-1} != 0 && $got != "$want" ]]; then
    echo "verdicts on $plugin moved: FAIL ${got:-none}; the table says ${want:-none}"
    status=1
  fi
  echo
done
exit $status
