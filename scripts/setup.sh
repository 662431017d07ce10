#!/usr/bin/env bash
# Installs every Debian package needed to build, test, benchmark and fuzz
# the project. Safe to run again: packages already present are skipped.
# Further package names given as arguments are installed too (the package
# test names the tools it needs that way).
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
  libfltk1.3-dev libcurl4-openssl-dev libsndfile1-dev libdotconf-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
  zlib1g-dev liblzma-dev libzstd-dev libdeflate-dev
  xvfb xauth xdotool x11-utils imagemagick xfonts-base
  sox libsox-fmt-all lame vorbis-tools strace fuse-emulator-utils cbios espeak-ng
  # the compression benchmark's corpora (bench/compress/make_corpora.py)
  gnu-standards jargon-text libllvm14 libstdc++6 libssl3 libc6-dev
  fonts-dejavu-core libmagic-mgc
  python3 ca-certificates
  locales
  help2man desktop-file-utils appstream shared-mime-info libglib2.0-bin
  libpng-dev man-db bash-completion zsh
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
