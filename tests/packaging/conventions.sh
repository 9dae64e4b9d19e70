#!/usr/bin/env bash
# The files a Linux system expects beside the programs, each checked with
# the tool that system uses on it:
#   conventions.sh man PAGE...           each page renders with man -l, no warning
#   conventions.sh completion BASH_FILE  the bash completion loads and completes
#   conventions.sh desktop ENTRY         desktop-file-validate accepts the entry
#   conventions.sh appstream METAINFO    appstreamcli validate accepts the metainfo
set -euo pipefail
what="$1"
shift

case "$what" in
  man)
    for page in "$@"; do
      name="$(basename "$page" .1)"
      warnings="$(mktemp)"
      text="$(MANWIDTH=80 man --warnings -l "$page" 2>"$warnings")"
      if [ -s "$warnings" ]; then
        cat "$warnings"
        exit 1
      fi
      grep -q "^NAME" <<<"$text"
      grep -q "$name -" <<<"$text"
      grep -q "^SYNOPSIS" <<<"$text"
      echo "$name renders"
    done
    ;;
  completion)
    # As bash-completion runs it, with extended globs on, and as a shell
    # without them does.
    for globs in -O +O; do
    bash --norc --noprofile "$globs" extglob -c '
      set -e
      source "$1"
      complete -p vornix-check | grep -q _vornix_check
      answer() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _vornix_check; echo "${COMPREPLY[*]}"; }
      [ "$(answer vornix-check --form)" = "--format" ]
      [ "$(answer vornix-check --format j)" = "jsonl" ]
      [ "$(answer vornix-check --format = c)" = "csv" ]
      [ "$(answer vornix-check --format =)" = "text jsonl csv" ]
      [ "$(answer vornix-check --format=j)" = "--format=jsonl" ]
      [ "$(answer vornix-check --hash md5,sh)" = "md5,sha1 md5,sha256 md5,sha512" ]
      [ "$(answer vornix-check --fail-on d)" = "damage" ]
      cd "$(mktemp -d)"
      touch clip.rm CLIP.RMVB notes.txt song.ra show.ram
      mkdir tape
      [ "$(answer vornix-check "" | tr " " "\n" | LC_ALL=C sort | tr "\n" " ")" = "CLIP.RMVB clip.rm show.ram song.ra tape " ]
      echo "bash completion loads and completes"
    ' completion "$1"
    done
    ;;
  desktop)
    desktop-file-validate "$1"
    echo "desktop entry valid"
    ;;
  appstream)
    appstreamcli validate --no-net "$1"
    ;;
  *)
    echo "unknown check: $what" >&2
    exit 2
    ;;
esac
