#!/usr/bin/env bash
# Builds both programs, writes the sample files and starts the desktop program
# in the samples folder, where File > Open then shows them. Afterwards
# `cmake --install build` installs what was built.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja
cmake --build "$build" --target vornix vornix-check vornix-samples
"$build/samples/vornix-samples" "$root/samples" >/dev/null

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "run.sh: on a headless machine try: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi

cd "$root/samples"
exec "$build/gui/vornix"
