#!/bin/sh
# Builds the download benchmark in build-bench (optimised) and runs it.
# Arguments go to bench_download: [--reps N] [SIZE_MIB...] (default: --reps 3 1024 2048).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target bench_download bench_fetch -j"${JOBS:-6}" >/dev/null
exec "$build/bench/bench_download" "$@"
