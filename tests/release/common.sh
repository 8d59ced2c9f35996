# shellcheck shell=bash
# Shared by the release package checks: a tally of named checks, temporary
# folders that go when the script ends, and wine prefixes of their own.
# Sourced, not run.

passed=0
failed=0
skipped=0

# check NAME COMMAND...: runs COMMAND, the end of its output shown only when
# it fails.
check() {
  local name=$1 log
  shift
  log=$(mktemp)
  if "$@" >"$log" 2>&1; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    tail -n 40 "$log" | sed 's/^/    /'
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

# skip NAME REASON
skip() {
  echo "SKIP $1: $2"
  skipped=$((skipped + 1))
}

# summary: the closing line; fails the script when a check failed.
summary() {
  echo "$(basename "$0" .sh): $passed passed, $failed failed, $skipped skipped"
  [[ $failed -eq 0 ]]
}

# A folder below one scratch folder per script, removed at its end, after the
# cleanup steps that scripts add with on_exit.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/skarnel-release.XXXXXX")
exit_steps=()
on_exit() { exit_steps+=("$*"); }
run_exit_steps() {
  local step
  for step in "${exit_steps[@]}"; do eval "$step" || true; done
  rm -rf "$scratch"
}
trap run_exit_steps EXIT

# new_prefix DIR [ARCH]: a fresh wine prefix in DIR, 64-bit unless ARCH is
# win32, with a HOME of its own, made the environment of every wine command
# after it. Its server (one per prefix) is stopped when the script ends.
new_prefix() {
  export WINEPREFIX=$1 WINEARCH=${2:-win64} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export HOME=$1.home
  mkdir -p "$HOME"
  on_exit "WINEPREFIX='$1' timeout 60 wineserver -k"
  timeout 300 wineboot --init >/dev/null 2>&1 && timeout 300 wineserver -w
}

# A path below / as wine's drive Z: shows it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
