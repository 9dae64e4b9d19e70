#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy over the core and the
# command-line checker (the desktop program's wx headers would triple the
# time and bring the analyzer's guesses about wx's own ownership). Fails on
# any warning, and names it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tidy"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DVORNIX_BUILD_GUI=OFF \
  -DVORNIX_BUILD_TESTS=OFF >/dev/null
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
"$tidy" -p "$build" -quiet "$root/(model|check|cli)/"
echo "clang-tidy finds nothing in the core and the command-line checker"
