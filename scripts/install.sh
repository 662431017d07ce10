#!/usr/bin/env bash
# Set up, build the three programs (config-installer, tape-editor and
# tamrovex-tool, which the README's next commands use, with their man pages),
# and install the emulator's data into the default per-user directory with
# "config-installer -f".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target config-installer tape-editor \
      tamrovex-tool tamrovex_packaging
./build/installer/config-installer -f
