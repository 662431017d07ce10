#!/usr/bin/env bash
# Builds the Debian package of the three programs in build-package/ and
# prints its path: a build below /usr with Debian's compiler and linker
# flags (hardening included), without tests and benchmarks, then
# "cpack -G DEB". Further arguments go to cmake, e.g.
#   bash scripts/build-package.sh -DTAMROVEX_ROM_URL=http://HOST/Emu/tamrovex_roms-2.0.11.bin \
#        -DTAMROVEX_PACKAGE_MAINTAINER="Name <address>"
set -euo pipefail
cd "$(dirname "$0")/.."
# Debian's flags; CMake takes CFLAGS, CXXFLAGS and LDFLAGS from the
# environment on the first configuration, but not CPPFLAGS.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
# build type None: the optimisation is that of Debian's flags
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DTAMROVEX_TESTS=OFF -DTAMROVEX_BENCH=OFF "$@" >/dev/null
cmake --build build-package -j "${JOBS:-$(nproc)}" >/dev/null
(cd build-package && cpack -G DEB >/dev/null)
ls "$PWD"/build-package/*.deb
