#!/usr/bin/env bash
# Builds the skarnel command and the Linux plug-in (not the tests, nor the
# Windows DLLs: scripts/test.sh builds those), then runs its demo: a
# generated program rendered through the plug-in, written to out/demo/.
# JOBS=N limits the build to N jobs (scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
scripts/deps.sh
cmake --preset release
cmake --build --preset release --target skarnel skarnel_vst
# The demo rewrites its own files in out/demo on every run.
build/release/cli/skarnel demo --out-dir out/demo --force "$@"
