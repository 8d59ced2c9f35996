#!/usr/bin/env bash
# Builds the plug-in and the skarnel command, then runs its demo: a generated
# program rendered through the plug-in, written to out/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release
cmake --build --preset release
# The demo rewrites its own files in out/demo on every run.
build/release/cli/skarnel demo --out-dir out/demo --force "$@"
