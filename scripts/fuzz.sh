#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with its warnings as errors), writes
# the seed corpus and fuzzes the check for a bounded time, then the input stream over a file against the same
# bytes in memory, the check of a file on a disk that refuses reads, gives
# them short or has the file cut, the writers of the records with hostile
# names and texts, and the decode with the salvage of what the packet search
# finds, for a quarter of that each. Fails on
# any crash, leak, timeout or memory blow-up; the input that found it is left
# in build-fuzz/findings/.
#
#   scripts/fuzz.sh [SECONDS]     (default 60)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-60}"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORNIX_BUILD_FUZZERS=ON -DVORNIX_BUILD_TESTS=OFF -DVORNIX_BUILD_GUI=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" --target vornix_fuzz_check vornix_fuzz_stream vornix_fuzz_file vornix_fuzz_records \
  vornix_fuzz_decode vornix_fuzz_seeds -- -j2

# Seeds: files made by the writer, the real fixtures and every input that
# ever found a fault. The working corpus grows across runs.
seeds="$build/seeds"
corpus="$build/corpus"
findings="$build/findings"
mkdir -p "$seeds" "$corpus" "$findings"
"$build/fuzz/vornix_fuzz_seeds" "$seeds"
for fixture in "$root"/tests/fixtures/*.rm "$root"/tests/fixtures/fuzz/*; do
  [ -f "$fixture" ] && cp "$fixture" "$seeds/"
done

"$build/fuzz/vornix_fuzz_check" "$corpus" "$seeds" \
  -dict="$root/fuzz/rm.dict" \
  -max_total_time="$seconds" -timeout=2 -rss_limit_mb=512 -max_len=4096 \
  -artifact_prefix="$findings/" -print_final_stats=1

quarter="$(( seconds / 4 > 10 ? seconds / 4 : 10 ))"

# Each input of the targets below reads a file several blocks long in large
# pieces, or writes a whole report; ASan keeps freed memory in quarantine,
# 256 MiB by default, which alone would reach the memory limit.
smallQuarantine="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=32"
streamCorpus="$build/corpus-stream"
mkdir -p "$streamCorpus"
ASAN_OPTIONS="$smallQuarantine" \
"$build/fuzz/vornix_fuzz_stream" "$streamCorpus" \
  -max_total_time="$quarter" -timeout=2 -rss_limit_mb=512 -max_len=4096 \
  -artifact_prefix="$findings/stream-" -print_final_stats=1

# The file's bytes after six that spell what the disk does; the seeds, with
# those six in front, start it off.
fileCorpus="$build/corpus-file"
fileSeeds="$build/seeds-file"
mkdir -p "$fileCorpus" "$fileSeeds"
for seed in "$seeds"/*; do
  for spell in '\x00\x00\x00\x01\x00\x00' '\x01\x00\x00\x00\x07\x01' '\x02\x00\x02\x00\x40\x00'; do
    name="$fileSeeds/$(basename "$seed")-$(printf '%s' "$spell" | od -An -tx1 | tr -d ' ')"
    { printf "$spell"; cat "$seed"; } > "$name"
  done
done
ASAN_OPTIONS="$smallQuarantine" \
"$build/fuzz/vornix_fuzz_file" "$fileCorpus" "$fileSeeds" \
  -dict="$root/fuzz/rm.dict" \
  -max_total_time="$quarter" -timeout=2 -rss_limit_mb=512 -max_len=4096 \
  -artifact_prefix="$findings/file-" -print_final_stats=1

recordsCorpus="$build/corpus-records"
mkdir -p "$recordsCorpus"
ASAN_OPTIONS="$smallQuarantine" \
"$build/fuzz/vornix_fuzz_records" "$recordsCorpus" \
  -max_total_time="$quarter" -timeout=2 -rss_limit_mb=512 -max_len=4096 \
  -artifact_prefix="$findings/records-" -print_final_stats=1

# The decode and the salvage: FFmpeg's decoders over whatever the packets
# hold, and copies made with the bytes as their own reference.
decodeCorpus="$build/corpus-decode"
mkdir -p "$decodeCorpus"
ASAN_OPTIONS="$smallQuarantine" \
"$build/fuzz/vornix_fuzz_decode" "$decodeCorpus" "$seeds" \
  -dict="$root/fuzz/rm.dict" \
  -max_total_time="$quarter" -timeout=5 -rss_limit_mb=1024 -max_len=4096 \
  -artifact_prefix="$findings/decode-" -print_final_stats=1
