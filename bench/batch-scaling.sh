#!/usr/bin/env bash
# How the batch runner scales: one run over 2,000 small RealMedia files with
# -j 1 and with -j 2, whole process, warm page cache, the median of several
# alternating runs of each. Prints files per second of each and the ratio.
#
#   bench/batch-scaling.sh [BINARY] [RUNS] [-- OPTIONS FOR vornix-check]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
binary="${1:-$here/../build/cli/vornix-check}"
runs="${2:-9}"
shift $(( $# > 2 ? 2 : $# ))
[ "${1:-}" = "--" ] && shift
extra=("$@")
files=2000

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Small files as FFmpeg writes them (4 KB each), spread over 20 folders.
for folder in $(seq -w 0 19); do
  mkdir -p "$work/archive/$folder"
  for n in $(seq -w 0 99); do
    cp "$here/../tests/fixtures/ffmpeg-rv10-real144.rm" "$work/archive/$folder/take-$n.rm"
  done
done
"$binary" --format=jsonl "${extra[@]}" "$work/archive" > /dev/null 2>&1 || true  # warm the cache

now() { date +%s%N; }
time_run() {
  local start end
  start=$(now)
  "$binary" --format=jsonl -j "$1" "${extra[@]}" "$work/archive" > "$work/out-$1.jsonl" 2> /dev/null || true
  end=$(now)
  echo $(( end - start ))
}

declare -a one two
for _ in $(seq "$runs"); do
  one+=("$(time_run 1)")
  two+=("$(time_run 2)")
done
cmp -s "$work/out-1.jsonl" "$work/out-2.jsonl" || { echo "-j 1 and -j 2 wrote different reports" >&2; exit 1; }
[ "$(wc -l < "$work/out-1.jsonl")" -eq "$files" ] || { echo "not every file was reported" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
m1=$(median "${one[@]}")
m2=$(median "${two[@]}")
awk -v m1="$m1" -v m2="$m2" -v n="$files" -v runs="$runs" 'BEGIN {
  r1 = n / (m1 / 1e9); r2 = n / (m2 / 1e9)
  printf "%d files, median of %d runs each\n", n, runs
  printf "-j 1: %8.1f ms  %8.0f files/s\n", m1 / 1e6, r1
  printf "-j 2: %8.1f ms  %8.0f files/s\n", m2 / 1e6, r2
  printf "-j 2 / -j 1: %.2fx\n", r2 / r1
}'
