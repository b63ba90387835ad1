#!/usr/bin/env bash
# The download road of the Windows build under Wine against the Linux build's, on the same
# simulated recorder in the same run: bench_fetch (Nvr::Download inside fetch, into a
# ".part" renamed when complete) from build-bench and bench_fetch.exe from build-windows
# fetch the same recording in alternating runs. Each pair of runs gives a ratio; their
# median and range are printed beside the ratio of the best run of each.
#
#   bench/run_download_wine.sh [SIZE_MIB] [REPS]     (default: 1024 3)
#   CORES=11-14 bench/run_download_wine.sh ...      pins everything, wineserver included
#                                                   (unless one of this prefix was running)
#
# Each run is timed from the start of the process to its exit; a Wine start (wineserver
# already running) is timed alone too and reported, so the transfer itself can be told
# apart from Wine's start-up. Needs scripts/build-windows to have run once.
set -eu
if [ -n "${CORES:-}" ] && [ -z "${TARNOVID_PINNED:-}" ]; then
  TARNOVID_PINNED=1 exec taskset -c "$CORES" "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-1024}
reps=${2:-3}
build="$root/build-bench"
win="$root/build-windows"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target bench_fetch nvr-sim -j"${JOBS:-6}" >/dev/null 2>&1
cmake --build "$win" --target bench_fetch -j"${JOBS:-6}" >/dev/null

work=$(mktemp -d "$build/bench/wine-bench.XXXXXX")
port=$((20000 + $$ % 20000))
"$build/sim/nvr-sim" --port "$port" --cameras 1 --recordings 1 \
  --recording-size $((mib * 1048576)) >"$work/sim.log" 2>&1 &
sim=$!
cleanup() { kill "$sim" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT INT TERM
# The simulator is up once its port takes a connection.
i=0
until (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "nvr-sim did not start" >&2; cat "$work/sim.log"; exit 1; }
  sleep 0.1
done
uri="rtsp://127.0.0.1/Streaming/tracks/101/?name=ch01_00000001"

now() { date +%s.%N; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
# The median and the range of the numbers given, as "MEDIAN LOW HIGH".
spread() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1}
    END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR]}'
}
"$win/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true  # the wineserver up, the prefix made
t0=$(now); "$win/wine-run" cmd /c exit 0 >/dev/null 2>&1 || true; t1=$(now)
wine_start=$(echo "$t1 - $t0" | bc)

linux_times="" wine_times="" ratios=""
for r in $(seq "$reps"); do
  t0=$(now); "$build/bench/bench_fetch" "$port" "$uri" "$work/linux.mp4"; t1=$(now)
  [ "$(stat -c %s "$work/linux.mp4")" -eq $((mib * 1048576)) ] || { echo "linux: short" >&2; exit 1; }
  rm -f "$work/linux.mp4"
  lt=$(echo "$t1 - $t0" | bc)
  t0=$(now); "$win/wine-run" "$win/bench_fetch.exe" "$port" "$uri" "Z:$(echo "$work" | tr / '\\')\\wine.mp4"; t1=$(now)
  [ "$(stat -c %s "$work/wine.mp4")" -eq $((mib * 1048576)) ] || { echo "wine: short" >&2; exit 1; }
  rm -f "$work/wine.mp4"
  wt=$(echo "$t1 - $t0" | bc)
  ratio=$(echo "($wt - $wine_start) / $lt" | bc -l)
  printf '  %s MiB run %s: linux %.2f s, windows under wine %.2f s, wine/linux without the start %.2f\n' \
    "$mib" "$r" "$lt" "$wt" "$ratio"
  linux_times="$linux_times $lt" wine_times="$wine_times $wt" ratios="$ratios $ratio"
done
lb=$(best $linux_times) wb=$(best $wine_times)
mb=$(echo "$mib * 1.048576" | bc -l)
printf '\n  linux %.0f MB/s, windows under wine %.0f MB/s, wine/linux time %.3f\n' \
  "$(echo "$mb / $lb" | bc -l)" "$(echo "$mb / $wb" | bc -l)" "$(echo "$wb / $lb" | bc -l)"
printf '  a bare Wine start: %.2f s; without it wine/linux time %.3f\n' "$wine_start" \
  "$(echo "($wb - $wine_start) / $lb" | bc -l)"
read -r lm ll lh <<EOF
$(spread $linux_times)
EOF
read -r wm wl wh <<EOF
$(spread $wine_times)
EOF
read -r rm rl rh <<EOF
$(spread $ratios)
EOF
printf '  medians: linux %.2f s (%.2f-%.2f), windows under wine %.2f s (%.2f-%.2f)\n' \
  "$lm" "$ll" "$lh" "$wm" "$wl" "$wh"
printf '  wine/linux without the start within each run (goal 1.25 or less): median %.2f, range %.2f-%.2f over %s runs\n' \
  "$rm" "$rl" "$rh" "$reps"
