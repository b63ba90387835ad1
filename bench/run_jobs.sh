#!/bin/sh
# Builds the jobs benchmark in build-bench (optimised) and runs it.
# Arguments go to bench_jobs: [--reps N] (default: --reps 3).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
if ! cmake --build "$build" --target bench_jobs bench_job -j"${JOBS:-6}" >"$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  exit 1
fi
exec "$build/bench/bench_jobs" "$@"
