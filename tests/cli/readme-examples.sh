#!/usr/bin/env bash
# Runs every vornix-check command README.md shows, on small files made for
# it, and holds what the program prints against what the README says it
# prints, so that the README cannot drift from the program unnoticed.
#   readme-examples.sh README VORNIX_CHECK FIXTURES FAULTY_READS_PRELOAD [REALFILES]
#
# The commands are the lines `$ vornix-check ...` of an indented block, with
# the lines after them up to a blank line as their output, and every other
# indented line that starts with `vornix-check ` (output not shown). Each
# must be accepted: no usage error (exit status 2, or standard error asking
# to run --help). Then the README's output lines must be the program's
# (standard output, then standard error, as a terminal shows a run whose
# summary comes last), line for line: a README line `...` stands for lines
# left out, `...` inside a line for text left out, and what changes from run
# to run (the time a run took, its rates, the bytes a summary counts) for
# anything.
#
# The examples run in README order in one folder, so that a repaired copy
# one of them writes is there for the next. The files they name:
#   clip.rm     FFmpeg's file without an index (fixtures/ffmpeg-rv20-ac3.rm)
#   song.rm     the same with its index, as `--repair` makes it
#   holed.rm    clip.rm with 2048 bytes zeroed from offset 5052, a
#               download's gap
#   /archive    a tree of nine files, one of every status, in the folder
#               `archive` (the name is given back in the output)
#   files.list  the archive's RealMedia files, NUL-separated, as the README's
#               `find` lists them
# and two examples tell of a clip.rm of their own, which they get in a folder
# of their own (see Prepare).
set -uo pipefail
readme="$1" check="$(realpath "$2")" fixtures="$(realpath "$3")" preload="$(realpath "$4")"
realfiles="${5:-${VORNIX_REALFILES_DIR:-}}"
[ -z "$realfiles" ] || realfiles="$(realpath -m "$realfiles")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
session="$work/session"
mkdir -p "$work/bin" "$session"
ln -s "$check" "$work/bin/vornix-check"
export PATH="$work/bin:$PATH" NO_COLOR=1

fail() {
  echo "$1" >&2
  exit 1
}

# Inverts the middle tenth of a packet's payload, as the tests of --decode
# damage a frame: its structure stays whole, only a decoder can tell.
flip_payload() {
  local file="$1" packet="$2" length bytes="" byte
  length="$(od -An -tu2 --endian=big -j "$((packet + 2))" -N 2 "$file" | tr -d ' ')"
  local from=$((packet + 12 + (length - 12) / 2)) count=$(((length - 12) / 10))
  for byte in $(od -An -tu1 -v -j "$from" -N "$count" "$file"); do
    bytes+="$(printf '\\%03o' $((255 - byte)))"
  done
  printf '%b' "$bytes" | dd of="$file" bs=1 seek="$from" conv=notrunc status=none
}

cp "$fixtures/ffmpeg-rv20-ac3.rm" "$session/clip.rm"
(cd "$session" && vornix-check --repair song.rm clip.rm >/dev/null) || fail "could not make song.rm"
cp "$session/clip.rm" "$session/holed.rm"
dd if=/dev/zero of="$session/holed.rm" bs=1 seek=5052 count=2048 conv=notrunc status=none

# One file of every status: 3 damaged, 3 index-missing, 1 intact,
# 1 not-realmedia and 1 unreadable, as the README's run over /archive counts.
archive="$session/archive"
mkdir -p "$archive/tape 1" "$archive/tape 2"
cp "$session/song.rm" "$session/clip.rm" "$archive/tape 1/"
cp "$fixtures/ffmpeg-rv10-real144.rm" "$archive/tape 1/rv10.rm"
cp "$fixtures/ffmpeg-real144-audio.rm" "$archive/tape 2/speech.rm"
cp "$session/holed.rm" "$archive/tape 2/"
head -c 6000 "$session/clip.rm" >"$archive/tape 2/cut.rm"
cp "$session/clip.rm" "$archive/tape 2/headless.rm"
dd if=/dev/zero of="$archive/tape 2/headless.rm" bs=375 count=1 conv=notrunc status=none
printf 'Notes on the tapes.\n' >"$archive/tape 2/notes.rm"
mkfifo "$archive/tape 2/pipe.rm"
find "$archive" -type f \( -iname '*.rm' -o -iname '*.rmvb' \) -print0 | LC_ALL=C sort -z >"$session/files.list"

# The README's names of real files, and the files of REALFILES they stand for.
declare -A real_names=([welcome.ra]=realaudio-3.0-1996.ra)

# Sets `folder` and `environment` for one command: where it runs and what it
# runs with; or `skip` to why it is not run.
Prepare() {
  local command="$1" name
  folder="$session" environment=() skip=""
  case "$command" in
    *"[OPTIONS]"*)
      skip="the synopsis, placeholders rather than a command"
      return ;;
    sudo* | apt* | *--sshlogin*)
      skip="needs root or other machines"
      return ;;
    # A clip.rm on a disk that refuses every read from offset 323584 on.
    "vornix-check clip.rm")
      [ -f "$preload" ] || { skip="needs the library that refuses reads ($preload)"; return; }
      folder="$work/unreadable"
      mkdir -p "$folder"
      cp "$fixtures/ffmpeg-rv20-ac3.rm" "$folder/clip.rm"
      truncate -s 400000 "$folder/clip.rm"
      # (a sanitized build wants its own runtime loaded first otherwise)
      environment=(LD_PRELOAD="$preload" VORNIX_FAULTY_FILE="$folder/clip.rm" VORNIX_FAIL_FROM=323584
                   ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0") ;;
    # A clip.rm whose video frame at 0.4 s, in the packet at offset 5168,
    # does not decode.
    "vornix-check --decode clip.rm")
      folder="$work/decode"
      mkdir -p "$folder"
      cp "$fixtures/ffmpeg-rv20-ac3.rm" "$folder/clip.rm"
      flip_payload "$folder/clip.rm" 5168 ;;
  esac
  for name in "${!real_names[@]}"; do
    [[ " $command " == *[\ /]"$name "* ]] || continue
    if [ -z "$realfiles" ] || [ ! -f "$realfiles/${real_names[$name]}" ]; then
      skip="needs the real file ${real_names[$name]} (REALFILES)"
      return
    fi
    ln -sf "$realfiles/${real_names[$name]}" "$session/$name"
  done
}

# A README output line as a glob: `...` and what changes from run to run
# match anything, all else itself.
Pattern() {
  local line
  line="$(sed -E -e 's/[0-9]+(\.[0-9]+)? (B|KiB|MiB|GiB|TiB)(\/s)?/\x01/g' -e 's/in [0-9]+(\.[0-9]+)? s/in \x01 s/g' \
                 -e 's/[0-9]+(\.[0-9]+)? files\/s/\x01 files\/s/g' \
                 -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z?/\x01/g' <<<"$1")"
  line="$(sed -e 's/[][\\*?+@!()|]/\\&/g' -e 's/\.\.\./\x01/g' <<<"$line")"
  printf '%s' "${line//$'\x01'/*}"
}

IsGap() { [ "${1#"${1%%[![:space:]]*}"}" = "..." ]; }
TrimEnd() { printf '%s' "${1%"${1##*[![:space:]]}"}"; }

# How many of the README's lines from `first` to `last` match the output's
# from `at` on, one after the other.
Matching() {
  local at="$1" first="$2" last="$3" k=0
  while ((first + k < last && at + k < ${#actual[@]})); do
    # shellcheck disable=SC2053  # the README's line is a pattern
    [[ "${actual[at + k]}" == ${patterns[first + k]} ]] || break
    k=$((k + 1))
  done
  echo "$k"
}

# Whether the output is what the README shows as `expected`. The README's
# lines between two `...` lines (or an end) must follow one another in the
# output; the first run of them starts it unless `...` comes first, the last
# ends it unless `...` comes last. Where it is not, `blamed` is the README
# line (its place in `expected`) the output departs from, or "end" where the
# output goes on past the README's last line.
Compare() {
  local n=${#expected[@]} m=${#actual[@]} p=0 i=0 from length first last q k best found
  patterns=()
  for ((i = 0; i < n; i++)); do patterns+=("$(Pattern "${expected[i]}")"); done
  i=0
  while ((i < n)); do
    if IsGap "${expected[i]}"; then
      i=$((i + 1))
      continue
    fi
    from=$i
    while ((i < n)) && ! IsGap "${expected[i]}"; do i=$((i + 1)); done
    length=$((i - from)) first=$((from == 0)) last=$((i == n)) best=-1 found=""
    for ((q = p; q < m || q == p; q++)); do
      ((first && q > 0)) && break
      k="$(Matching "$q" "$from" "$i")"
      ((k > best)) && best=$k
      if ((k == length)) && ((!last || q + k == m)); then
        found=$q
        break
      fi
    done
    if [ -z "$found" ]; then
      if ((best == length)); then blamed=end; else blamed=$((from + best)); fi
      return 1
    fi
    p=$((found + length))
  done
  return 0
}

passed=0 failed=0 skipped=0
Report() {
  local line="$1" why="$2"
  failed=$((failed + 1))
  echo "MISMATCH at $(basename "$readme"):$line: \$ $command"
  echo "  $why"
  echo "  the program's output (exit status $status):"
  sed 's/^/  | /' "$work/actual"
  echo
}

# The commands and their output, from the README.
mapfile -t lines <"$readme"
for ((n = 0; n < ${#lines[@]}; n++)); do
  # (an indented block is indented by four spaces at least; fewer continue
  # a list item)
  if [[ "${lines[n]}" =~ ^(\ {4,})\$\ (.*vornix-check.*)$ ]]; then
    shown=1
  elif [[ "${lines[n]}" =~ ^(\ {4,})(vornix-check\ .*)$ ]]; then
    shown=0
  else
    continue
  fi
  indent="${BASH_REMATCH[1]}" command="${BASH_REMATCH[2]}" number=$((n + 1))
  while [[ "$command" == *\\ ]] && ((n + 1 < ${#lines[@]})); do
    n=$((n + 1))
    command="${command%\\} ${lines[n]#"${lines[n]%%[! ]*}"}"
  done
  expected=() expected_at=()
  while ((shown && n + 1 < ${#lines[@]})); do
    next="${lines[n + 1]}"
    [[ "$next" == "$indent"?* && "$next" != "$indent\$ "* ]] || break
    n=$((n + 1))
    expected+=("$(TrimEnd "${next#"$indent"}")")
    expected_at+=($((n + 1)))
  done

  Prepare "$command"
  if [ -n "$skip" ]; then
    echo "skipped $(basename "$readme"):$number: $command ($skip)"
    skipped=$((skipped + 1))
    continue
  fi
  # /archive is made in the session's folder and named so again in the output.
  run="${command// \/archive/ $archive}"
  (cd "$folder" && env "${environment[@]}" timeout 120 bash -c "$run") >"$work/out" 2>"$work/err"
  status=$?
  mapfile -t actual < <(cat "$work/out" "$work/err")
  for ((i = 0; i < ${#actual[@]}; i++)); do
    actual[i]="$(TrimEnd "${actual[i]//"$archive"//archive}")"
  done
  printf '%s\n' "${actual[@]}" >"$work/actual"

  if ((status == 2 || status >= 124)) || grep -q "^Usage:" "$work/err" \
    || grep -Eqi "unknown option|not expected|--help' for more" "$work/err"; then
    Report "$number" "the program does not take this command"
  elif ((${#expected[@]} > 0)) && ! Compare; then
    if [ "$blamed" = end ]; then
      Report "$number" "the program prints more than the README shows after its last line"
    else
      Report "${expected_at[blamed]}" "README: ${expected[blamed]}"
    fi
  else
    echo "ok $(basename "$readme"):$number: $command"
    passed=$((passed + 1))
  fi
done

echo "README examples: $passed passed, $failed failed, $skipped skipped"
((passed + failed > 0)) || fail "no vornix-check command found in $readme"
((failed == 0))
