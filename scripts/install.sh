#!/usr/bin/env bash
# Set up, build, and install the emulator's data into the default per-user
# directory with "config-installer -f".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target config-installer tape-editor
./build/installer/config-installer -f
