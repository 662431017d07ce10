#!/usr/bin/env bash
# Checks that every C++ source of the tree is formatted as .clang-format says
# (clang-format 14; other versions format some constructs differently).
# With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=clang-format-14
command -v "$FORMAT" >/dev/null || { echo "check-format: $FORMAT not found" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.hpp')
if [ "${1:-}" = "--fix" ]; then
  "$FORMAT" -i "${files[@]}"
else
  "$FORMAT" --dry-run --Werror "${files[@]}"
fi
