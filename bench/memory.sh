#!/usr/bin/env bash
# Peak resident memory of vornix-check on the 20,000,000-packet file (the
# stress file twenty times over, 2.3 GB, a record for every packet), and on
# the stress file, for each kind of run; with the time each took.
#
#   bench/memory.sh [FOLDER]     the files are written there once and kept
#                                (default /tmp/vornix-bench, about 3 GB)
#   CHECK=path bench/memory.sh   measures another build of vornix-check
#
# Needs GNU time (Debian package time).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
folder="${1:-/tmp/vornix-bench}"

command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time" >&2; exit 1; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIX_BUILD_BENCHMARKS=ON \
  -DVORNIX_BUILD_GUI=OFF -DVORNIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vornix-check vornix_bench >/dev/null
"$build/bench/vornix_bench" --write "$folder"
"$build/bench/vornix_bench" --write-huge "$folder"
check="${CHECK:-$build/cli/vornix-check}"

echo "| file | run | peak RSS | time |"
echo "|---|---|---|---|"
for file in huge.rm stress.rm; do
  for run in --quick "" --decode; do
    # shellcheck disable=SC2086
    read -r kb seconds < <(/usr/bin/time -f '%M %e' "$check" $run "$folder/$file" 2>&1 >/dev/null | tail -1)
    echo "| $file | ${run:-(default)} | $((kb / 1024)) MB | $seconds s |"
  done
done
