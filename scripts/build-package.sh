#!/usr/bin/env bash
# Builds the Debian package of the three programs in build-package/ and
# prints its path: a build below /usr with Debian's compiler and linker
# flags (hardening included), without tests and benchmarks, then
# "cpack -G DEB". The build is reproducible: SOURCE_DATE_EPOCH is the date of
# the newest entry of packaging/debian/changelog.in, which the package's file
# times, the man pages' date and the archive take instead of the build time,
# so that two builds of the same tree give the same bytes. Further arguments
# go to cmake, e.g.
#   bash scripts/build-package.sh -DTAMROVEX_ROM_URL=http://HOST/Emu/tamrovex_roms-2.0.11.bin \
#        -DTAMROVEX_PACKAGE_MAINTAINER="Name <address>"
set -euo pipefail
cd "$(dirname "$0")/.."
# the trailer line of the newest entry: " -- MAINTAINER  DATE"
trailer=$(grep -m 1 '^ -- ' packaging/debian/changelog.in)
SOURCE_DATE_EPOCH=$(LC_ALL=C date -d "${trailer##*  }" +%s)
export SOURCE_DATE_EPOCH
# Debian's flags with every hardening feature, given to cmake each time (from
# the environment it takes them only on the first configuration, and
# CPPFLAGS never); build type None: the optimisation is that of the flags.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
      -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
      -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" \
      -DTAMROVEX_TESTS=OFF -DTAMROVEX_BENCH=OFF "$@" >/dev/null
cmake --build build-package -j "${JOBS:-$(nproc)}" >/dev/null
(cd build-package && cpack -G DEB >/dev/null)
ls "$PWD"/build-package/*.deb
