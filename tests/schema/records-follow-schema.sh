#!/usr/bin/env bash
# Writes a folder of every kind of file the checker meets, runs vornix-check
# over it with every option that adds to the records, and validates each
# record against docs/record.schema.json.
#   records-follow-schema.sh VORNIX_CHECK VORNIX_SAMPLES SCHEMA FIXTURES [REALFILES]
set -euo pipefail
check="$1" samples="$2" schema="$3" fixtures="$4" realfiles="${5:-}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/real"
"$samples" "$tree" >/dev/null
cp "$fixtures"/*.rm "$tree/real/"
mkfifo "$tree/pipe.rm"
ln -s nowhere.rm "$tree/gone.rm"
cp "$tree/sound.rm" "$tree/$(printf 'caf\351.rm')"
# A file whose header chunks are zeros: its packets are found without them.
cp "$fixtures/ffmpeg-rv20-ac3.rm" "$tree/real/headless.rm"
dd if=/dev/zero of="$tree/real/headless.rm" bs=375 count=1 conv=notrunc status=none
# RealAudio files, whole and cut, where the real ones are at hand, and a
# metafile.
printf 'rtsp://media.example/clip.rm\n' >"$tree/clip.ram"
if [ -n "$realfiles" ] && [ -f "$realfiles/realaudio-3.0-1996.ra" ]; then
  cp "$realfiles"/*.ra "$realfiles/realnetworks-2000-cook.rm" "$tree/real/"
  head -c 30000 "$realfiles/realaudio-3.0-1996.ra" >"$tree/real/cut.ra"
fi

run() {
  local name="$1"
  shift
  # Status 1 says some files are damaged, which they are.
  "$check" --format=jsonl "$@" "$tree" >"$work/$name.jsonl" 2>"$work/$name.err" || [ $? -eq 1 ]
}
run plain
run quick --quick
run info --info
run deep --deep --info --hash md5,sha1,sha256,sha512
run repair --repair-dir "$work/repaired" --hash sha1
run salvage --repair-dir "$work/salvaged" --reference "$fixtures/ffmpeg-rv20-ac3.rm"
run decode --decode
run state-first --deep --state "$work/state.db"
run state-again --deep --state "$work/state.db"

# The samples hold the producers' metadata, so that its fields are validated
# too.
grep -q '"rjmd":\[{' "$work/info.jsonl" || { echo "no record with RJMD properties"; exit 1; }
grep -q '"id3v1":{' "$work/info.jsonl" || { echo "no record with an ID3v1 tag"; exit 1; }
grep -q '"code":"headers-lost"' "$work/plain.jsonl" || { echo "no record of packets found without headers"; exit 1; }
grep -q '"reference":' "$work/salvage.jsonl" || { echo "no record of a copy made with a reference"; exit 1; }
grep -q '"technical":{"not_read":null,"streams":\[{' "$work/info.jsonl" || { echo "no record with FFmpeg's facts"; exit 1; }
if [ -f "$tree/real/realnetworks-2000-cook.rm" ]; then
  grep -q '"file_info":\[{"name":"Indexable"' "$work/info.jsonl" || { echo "no record with file info properties"; exit 1; }
fi

/usr/bin/python3 "$(dirname "$0")/validate_records.py" "$schema" "$work"/*.jsonl
