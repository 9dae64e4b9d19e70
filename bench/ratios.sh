#!/usr/bin/env bash
# Times the whole programs against `cat` on the benchmark's files:
#   - warm page cache: median of alternating runs (hyperfine rounds, every
#     command once per round in turn), as a ratio to `cat FILE` in the same
#     rounds, with two bare loops as floor and reference: read() into one
#     reused 128 KiB buffer, and a map of the file, each touching every
#     100th byte;
#   - peak resident memory (/usr/bin/time);
#   - cold cache: the header-and-index check (--quick) of the typical recording against `cat`,
#     time and bytes read from the disk.
#
#   bench/ratios.sh [FOLDER]     the files are written there once and kept
#                                (default /tmp/vornix-bench, about 820 MB)
#   ROUNDS=30 bench/ratios.sh    rounds of alternating runs (default 30)
#
# Needs hyperfine and GNU time (Debian packages hyperfine, time).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
folder="${1:-/tmp/vornix-bench}"
rounds="${ROUNDS:-30}"

for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIX_BUILD_BENCHMARKS=ON \
  -DVORNIX_BUILD_GUI=OFF -DVORNIX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target vornix-check vornix_bench vornix_floor_read vornix_floor_map >/dev/null
"$build/bench/vornix_bench" --write "$folder"

check="$build/cli/vornix-check"
stress="$folder/stress.rm"
typical="$folder/typical.rm"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# For each command in the order given, its median wall time and its median
# processor time in ms, one per line: every round runs each command once, in
# turn, after one warm-up run.
alternating() {
  local round
  for ((round = 0; round < rounds; ++round)); do
    hyperfine -N --style none --warmup 1 --runs 1 --export-json "$scratch/round.json" "$@" >/dev/null 2>&1
    # One line per command: its run times in seconds.
    tr -d ' \n' <"$scratch/round.json" | grep -o '"times":\[[^]]*\]' | sed 's/"times":\[//; s/\]//' \
      >>"$scratch/times"
    # And the processor time of each, user and system together: on a shared
    # machine it moves less than the wall clock does.
    tr -d ' \n' <"$scratch/round.json" | grep -o '"user":[-0-9.e]*,"system":[-0-9.e]*' |
      sed 's/"user":\([^,]*\),"system":\(.*\)/\1 \2/' | awk '{ print $1 + $2 }' >>"$scratch/cpu"
  done
  local c
  for ((c = 1; c <= $#; ++c)); do
    awk -v c="$c" -v n=$# 'NR % n == c % n { gsub(/,/, "\n"); print }' "$scratch/times" | sort -g |
      awk '{ v[NR] = $1 * 1000 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
    awk -v c="$c" -v n=$# 'NR % n == c % n' "$scratch/cpu" | sort -g |
      awk '{ v[NR] = $1 * 1000 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
  done
  rm -f "$scratch/times" "$scratch/cpu"
}

table() {
  local title="$1"
  shift
  local -a names=() commands=()
  while [ $# -gt 0 ]; do
    names+=("$1")
    commands+=("$2")
    shift 2
  done
  # Two lines per command: median wall time, median processor time.
  mapfile -t medians < <(alternating "${commands[@]}")
  echo
  echo "$title (warm cache, median of $rounds alternating runs)"
  echo
  echo "| command | wall | × cat | processor (user + system) | × cat |"
  echo "|---|---|---|---|---|"
  local i
  for i in "${!names[@]}"; do
    awk -v name="${names[$i]}" -v ms="${medians[$((2 * i))]}" -v cat="${medians[0]}" \
      -v cpu="${medians[$((2 * i + 1))]}" -v catcpu="${medians[1]}" \
      'BEGIN { printf "| %s | %.1f ms | %.2f | %.1f ms | %.2f |\n", name, ms, ms / cat, cpu, cpu / catcpu }'
  done
}

table "Stress file: $(du -m "$stress" | cut -f1) MB, 1,000,000 packets of 100 bytes, a record for each" \
  'cat FILE' "cat $stress" \
  'read() into a 128 KiB buffer, every 100th byte' "$build/bench/vornix_floor_read $stress" \
  'mmap, every 100th byte' "$build/bench/vornix_floor_map $stress" \
  'vornix-check --quick FILE' "$check --quick $stress" \
  'vornix-check FILE (every packet)' "$check $stress"

table "Typical recording: $(du -m "$typical" | cut -f1) MB, two streams, a record every 2 s" \
  'cat FILE' "cat $typical" \
  'vornix-check --quick FILE' "$check --quick $typical" \
  'vornix-check FILE (every packet)' "$check $typical"

echo
echo "Peak resident memory"
echo
echo "| command | max RSS |"
echo "|---|---|"
for args in "--quick $stress" "$stress" "--quick $typical"; do
  # shellcheck disable=SC2086
  kb=$(/usr/bin/time -f '%M' "$check" $args 2>&1 >/dev/null | tail -1)
  echo "| vornix-check ${args/$folder\//} | $((kb / 1024)) MB |"
done

# Cold cache: drop every cached page where that is allowed, else only the
# file's own (posix_fadvise DONTNEED through dd), which needs no privilege.
evict() {
  sync "$1"
  if ! { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    dd if="$1" iflag=nocache count=0 status=none
  fi
}
how="the file's pages evicted with posix_fadvise (dropping all caches is not permitted here)"
{ echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null && how="echo 3 > /proc/sys/vm/drop_caches"

echo
echo "Cold cache, typical recording ($how), 3 runs each"
echo
echo "| command | time | read from disk |"
echo "|---|---|---|"
for run in 1 2 3; do
  for command in "cat $typical" "$check --quick $typical"; do
    evict "$typical"
    # shellcheck disable=SC2086
    read -r seconds blocks < <(/usr/bin/time -f '%e %I' $command 2>&1 >/dev/null | tail -1)
    awk -v name="${command/$build\/cli\//}" -v s="$seconds" -v b="$blocks" \
      'BEGIN { printf "| %s | %.2f s | %.1f MB |\n", name, s, b * 512 / 1e6 }'
  done
done
