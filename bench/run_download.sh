#!/bin/sh
# Builds the download benchmark in build-bench (optimised) and runs it.
# Arguments go to bench_download: [--reps N] [SIZE_MIB...] (default: --reps 3 1024 2048).
# CORES=11-14 pins the benchmark, its simulator and every process it starts to those cores.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target bench_download bench_fetch -j"${JOBS:-6}" >/dev/null
if [ -n "${CORES:-}" ]; then
  exec taskset -c "$CORES" "$build/bench/bench_download" "$@"
fi
exec "$build/bench/bench_download" "$@"
