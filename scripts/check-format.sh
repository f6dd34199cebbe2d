#!/usr/bin/env bash
# Fails when clang-format (Debian's clang-format 14, with the tree's
# .clang-format) would change a C++ source git tracks. Run with --fix to
# format them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  "$format" -i "${sources[@]}"
else
  "$format" --dry-run -Werror "${sources[@]}"
fi
