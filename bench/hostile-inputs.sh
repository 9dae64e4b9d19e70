#!/usr/bin/env bash
# Times vornix-check on crafted inputs of 64 MB, one for each path a hostile
# file can make work for (the packet search, the scan of packets that all
# share one time, the search and salvage of a headless file, a RealAudio
# file of fill, AC-3 packets of noise), with the reports; then the decode of a real rv20+ac3
# recording whose packets all share one time and of one whose index is
# shuffled, against FFmpeg's decode of the plain recording. Prints seconds
# and peak memory of each run against the goals (2 s and 128 MB for 64 MB;
# within 2x FFmpeg's plain decode). A benchmark, not a test: machines differ.
#
#   bench/hostile-inputs.sh [MEGABYTES]   (default 64)
#
# Needs ffmpeg, python3 and GNU time (/usr/bin/time).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
megabytes="${1:-64}"
checker="$build/cli/vornix-check"
writer="$build/bench/vornix_hostile_inputs"
folder="${TMPDIR:-/tmp}/vornix-hostile-$megabytes"

for tool in ffmpeg python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIX_BUILD_BENCHMARKS=ON \
  -DVORNIX_BUILD_GUI=OFF -DVORNIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vornix-check vornix_hostile_inputs >/dev/null

mkdir -p "$folder"
[ -s "$folder/ac3-noise.rm" ] || "$writer" "$folder" "$megabytes"

# One run: its seconds and peak memory in MB, and whether they keep to the goal.
measure() {
  local name="$1" seconds_goal="$2"
  shift 2
  rm -f "$folder/copy.rm" "$folder/report.html"
  /usr/bin/time -f "%e %M" -o "$folder/time" "$@" >/dev/null 2>&1 || true
  # GNU time puts a line about a non-zero exit status first.
  read -r seconds kilobytes < <(tail -n 1 "$folder/time")
  python3 - "$name" "$seconds" "$kilobytes" "$seconds_goal" <<'PY'
import sys
name, seconds, kilobytes, goal = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
megabytes = kilobytes / 1024
verdict = "ok" if seconds <= goal and megabytes <= 128 else "OVER"
print(f"{name:<34} {seconds:7.2f} s {megabytes:7.1f} MB   {verdict}")
PY
}

echo "crafted inputs of $megabytes MB (goal: 2 s, 128 MB)"
measure "packet search + reports" 2 "$checker" --format jsonl --html "$folder/report.html" "$folder/stretches.rm"
measure "same-time packets, deep" 2 "$checker" "$folder/same-time.rm"
measure "same-time packets, decode" 2 "$checker" --decode "$folder/same-time.rm"
measure "headless: search + salvage" 2 "$checker" --repair "$folder/copy.rm" --reference "$folder/reference.rm" \
  "$folder/headless.rm"
measure "RealAudio of fill, decode" 2 "$checker" --decode --format jsonl "$folder/filled.ra"
measure "AC-3 packets of noise, decode" 2 "$checker" --decode --format jsonl "$folder/ac3-noise.rm"

# The decode of real frames: the recording plain, its packets all at one
# time, and with an index whose records are shuffled.
plain="$folder/rv20-ac3-60s.rm"
if [ ! -s "$plain" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=60 \
    -f lavfi -i sine=frequency=440:duration=60 -c:v rv20 -b:v 400k -c:a ac3 -ac 2 -b:a 128k "$plain"
  "$checker" --repair "$folder/indexed.rm" --force "$plain" >/dev/null || true
  python3 - "$plain" "$folder/indexed.rm" "$folder/same-time-real.rm" "$folder/shuffled-index.rm" <<'PY'
import random, struct, sys
plain, indexed, same, shuffled = sys.argv[1:]

def chunks(data):
    at = 0
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack(">I", data[at + 4:at + 8])[0]
        if size < 8:
            break
        yield tag, at, size
        at += size

data = bytearray(open(plain, "rb").read())
for tag, at, size in chunks(bytes(data)):
    if tag == b"DATA":
        p = at + 18
        while p + 12 <= len(data):
            length = struct.unpack(">H", data[p + 2:p + 4])[0]
            if length < 12:
                break
            data[p + 6:p + 10] = b"\0\0\0\0"
            p += length
open(same, "wb").write(data)

data = bytearray(open(indexed, "rb").read())
random.seed(1)
for tag, at, size in chunks(bytes(data)):
    if tag == b"INDX":
        count = struct.unpack(">I", data[at + 10:at + 14])[0]
        records = [bytes(data[at + 20 + 14 * i:at + 34 + 14 * i]) for i in range(count)]
        random.shuffle(records)
        data[at + 20:at + 20 + 14 * count] = b"".join(records)
open(shuffled, "wb").write(data)
PY
fi
/usr/bin/time -f "%e" -o "$folder/time" ffmpeg -v error -threads 1 -i "$plain" -f null - </dev/null
ffmpeg_seconds="$(tail -n 1 "$folder/time")"
echo "decode of a 60 s rv20+ac3 recording (goal: within 2x ffmpeg's plain decode, $ffmpeg_seconds s)"
goal="$(python3 -c "print(2 * $ffmpeg_seconds)")"
measure "plain, decode" "$goal" "$checker" --decode "$plain"
measure "packets all at one time, decode" "$goal" "$checker" --decode "$folder/same-time-real.rm"
measure "shuffled index, decode" "$goal" "$checker" --decode "$folder/shuffled-index.rm"
