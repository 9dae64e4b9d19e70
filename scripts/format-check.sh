#!/usr/bin/env bash
# Fails where a C++ file differs from what the committed .clang-format makes
# of it, and names the file.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
git ls-files '*.cpp' '*.h' | xargs "$format" --dry-run --Werror
echo "every C++ file keeps .clang-format"
