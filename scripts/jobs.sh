# shellcheck shell=bash
# The job count of every build and test run the scripts start, sourced by
# them: JOBS, else CMAKE_BUILD_PARALLEL_LEVEL, else one per core but no more
# than one per 1.5 GiB of available memory (a compiler job on the tests'
# sources takes up to about 1 GiB). It is exported as
# CMAKE_BUILD_PARALLEL_LEVEL, which the Windows cross builds inherit, and
# build_all builds those first and alone, so that the outer build and the
# cross builds never run more jobs than that between them.
if [[ -n ${JOBS:-} ]]; then
  jobs=$JOBS
elif [[ -n ${CMAKE_BUILD_PARALLEL_LEVEL:-} ]]; then
  jobs=$CMAKE_BUILD_PARALLEL_LEVEL
else
  jobs=$(nproc)
  available_kib=$(sed -n 's/^MemAvailable: *\([0-9]*\) kB/\1/p' /proc/meminfo)
  if [[ -n $available_kib ]]; then
    by_memory=$((available_kib / (1536 * 1024)))
    ((by_memory < 1)) && by_memory=1
    ((by_memory < jobs)) && jobs=$by_memory
  fi
fi
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "$(basename "$0"): JOBS is \"$jobs\", not a count of jobs" >&2
  exit 2
fi
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

# build_all PRESET: the preset's whole build, the Windows cross builds first.
build_all() {
  if cmake --build --preset "$1" --target help 2>/dev/null | grep -q '^skarnel_windows:'; then
    cmake --build --preset "$1" --target skarnel_windows
  fi
  cmake --build --preset "$1"
}
