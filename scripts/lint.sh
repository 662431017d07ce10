#!/usr/bin/env bash
# Runs clang-tidy 14 (the checks of .clang-tidy and of the folders' own
# .clang-tidy files) over every source that compile_commands.json of the build
# lists: the libraries, programs, tests, benchmarks and fuzz replays. Fails on
# any finding. One clang-tidy per core (JOBS=N to change that).
#
#   bash scripts/lint.sh [BUILD_DIR]     (default: build; configured when it
#                                         has no compile_commands.json yet)
set -euo pipefail
cd "$(dirname "$0")/.."
TIDY=run-clang-tidy-14
command -v "$TIDY" >/dev/null || { echo "lint: $TIDY not found (clang-tidy-14)" >&2; exit 1; }
BUILD=${1:-build}
JOBS=${JOBS:-$(nproc)}
if [ ! -f "$BUILD/compile_commands.json" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi

# The build's -Werror (TAMROVEX_WERROR) is taken back: clang's own warnings
# differ from gcc's (its -Wconversion includes sign changes) and are not what
# this checks. run-clang-tidy prints each command (in colour) and clang's
# count of the diagnostics it suppressed (system headers, NOLINT); only the
# findings are worth reading.
set +e
"$TIDY" -clang-tidy-binary clang-tidy-14 -p "$BUILD" -j "$JOBS" -quiet -extra-arg=-Wno-error 2>&1 \
  | sed -u 's/\x1b\[[0-9;]*m//g' \
  | grep -v -E '^(clang-tidy-14 .*|[0-9]+ warnings? (and [0-9]+ errors? )?generated\.|Suppressed [0-9]+ warnings.*|Use -header-filter=.*)$'
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  echo "lint: clang-tidy found the problems above" >&2
  exit 1
fi
echo "lint: no findings"
