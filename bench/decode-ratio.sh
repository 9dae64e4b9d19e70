#!/usr/bin/env bash
# Times `vornix-check --decode FILE` against `ffmpeg -v error -threads 1 -i FILE
# -f null -` on a two-minute 320x240 rv20+ac3 recording written by Debian's
# ffmpeg: median of alternating runs, and their ratio. Both decode every frame on one thread; the
# checker also walks the packet structure.
#
#   bench/decode-ratio.sh [BUILD]    BUILD: a build folder with cli/vornix-check
#                                    (default build)
#   ROUNDS=20 bench/decode-ratio.sh  rounds of alternating runs (default 10)
#
# Needs ffmpeg and python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rounds="${ROUNDS:-10}"
checker="$build/cli/vornix-check"
folder="${TMPDIR:-/tmp}/vornix-decode-bench"
file="$folder/rv20-ac3-120s.rm"

for tool in ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -x "$checker" ] || { echo "no $checker: build vornix-check first" >&2; exit 1; }

mkdir -p "$folder"
if [ ! -s "$file" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=120 \
    -f lavfi -i sine=frequency=440:duration=120 -c:v rv20 -b:v 400k -c:a ac3 -ac 2 -b:a 128k "$file"
fi

# Alternating runs, so that whatever else the machine does weighs on both
# alike; the first round warms the page cache and is not counted.
times="$folder/times"
: >"$times"
for round in $(seq 0 "$rounds"); do
  for command in check ffmpeg; do
    start=$(date +%s.%N)
    if [ "$command" = check ]; then
      "$checker" --decode "$file" >/dev/null || true  # 1 for every file FFmpeg writes: no index
    else
      ffmpeg -v error -threads 1 -i "$file" -f null - </dev/null
    fi
    end=$(date +%s.%N)
    [ "$round" -gt 0 ] && echo "$command $start $end" >>"$times"
  done
done

python3 - "$times" <<'PY'
import statistics, sys
runs = {"check": [], "ffmpeg": []}
for line in open(sys.argv[1]):
    command, start, end = line.split()
    runs[command].append(float(end) - float(start))
check, ffmpeg = statistics.median(runs["check"]), statistics.median(runs["ffmpeg"])
print(f"vornix-check --decode: {check:.3f} s (median of {len(runs['check'])})")
print(f"ffmpeg -f null:        {ffmpeg:.3f} s (median of {len(runs['ffmpeg'])})")
print(f"ratio:                 {check / ffmpeg:.2f}")
PY
