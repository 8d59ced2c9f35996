#!/usr/bin/env bash
# Builds everything (the Linux .so, both Windows DLLs, the tools) and runs
# every test, the Windows ones under wine. Usage: scripts/test.sh [preset]
# where preset is release (default), asan, tsan or ci (the release build
# that also makes the release packages, as .ci/run uses it). JOBS=N limits
# the build and the tests to N jobs (scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
preset=${1:-release}
scripts/deps.sh
cmake --preset "$preset"
build_all "$preset"
ctest --preset "$preset" -j "$jobs"
