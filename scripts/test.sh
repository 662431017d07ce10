#!/usr/bin/env bash
# Set up, check and build, and run the whole test suite: the format check, the
# normal build with warnings as errors, the lint, every test, then the
# sanitizer build (the fast unit tests once more).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
JOBS=$(nproc)

# The sources are formatted as .clang-format says.
bash scripts/check-format.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMROVEX_WERROR=ON >/dev/null
cmake --build build -j "$JOBS"
# clang-tidy over every source the build compiled (.clang-tidy).
JOBS=$JOBS bash scripts/lint.sh build
# Tests that need no display run in parallel without one; window tests get
# one X server of their own and run one at a time. On a loaded machine the
# virtual X server now and then refuses a connection: the window tests retry
# the connection itself (tests/gui/x_connect_retry), never the test.
(cd build && ctest --output-on-failure -j "$JOBS" -LE gui)
(cd build && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -L gui)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAMROVEX_SANITIZE=ON -DTAMROVEX_BENCH=OFF \
  -DTAMROVEX_WERROR=ON >/dev/null
cmake --build build-sanitize -j "$JOBS"
(cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$JOBS" -L unit)
