#!/usr/bin/env bash
# Builds everything (the Linux plug-in, both Windows DLLs, the tools) and runs
# every test, the Windows ones under wine. Usage: scripts/test.sh [preset]
# where preset is release (default), asan or tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
scripts/deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
