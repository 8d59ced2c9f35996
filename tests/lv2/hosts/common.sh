# Shared by the LV2 host checks (sourced). Each check runs in a temporary
# folder with its own HOME, finds the bundle through LV2_PATH (the bundle's
# folder, then the system's), starts its programs with a time limit, and at
# exit stops what it started, by pid and newest first, and removes the folder.
# A program that is not installed makes the check skip (exit 77).
set -euo pipefail

readonly SKIP=77
readonly LV2_URI="urn:orvantis:skarnel"

skip() {
  echo "SKIP: $*"
  exit "$SKIP"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null || skip "$program is not installed"
  done
}

# setup BUNDLE: the bundle folder .../skarnel.lv2
setup() {
  local bundle=$1
  [[ -f $bundle/manifest.ttl ]] || fail "no bundle at $bundle"
  BUNDLE=$(cd "$bundle" && pwd)
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/skarnel-lv2-check.XXXXXX")
  export HOME=$WORK/home
  export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache XDG_DATA_HOME=$HOME/.local/share
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
  export LV2_PATH="$(dirname "$BUNDLE"):/usr/lib/lv2"
  STARTED=()
  trap cleanup EXIT
}

cleanup() {
  local i pid
  for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
    pid=${STARTED[i]}
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
      done
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}

# start SECONDS LOG PROGRAM ARGS...: in the background with a time limit;
# its pid is kept for cleanup and left in LAST_PID.
start() {
  local seconds=$1 log=$2
  shift 2
  timeout --kill-after=5 "$seconds" "$@" >"$log" 2>&1 &
  LAST_PID=$!
  STARTED+=("$LAST_PID")
}

# run SECONDS PROGRAM ARGS...: in the foreground with a time limit.
run() {
  local seconds=$1
  shift
  timeout --kill-after=5 "$seconds" "$@"
}
