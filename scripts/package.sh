#!/usr/bin/env bash
# Builds the programs for release, without the tests, and makes the Debian package
# build/package/vezediri_VERSION_ARCH.deb. Compiler and linker flags are Debian's own
# (dpkg-buildflags), with every hardening feature on: fortified functions, stack protection,
# relocations read-only and bound at start.
#   scripts/package.sh [CMAKE-OPTION...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --packaging

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Given on the command line, not through the environment, so that a build folder configured
# before takes them too. CMake has no CPPFLAGS of its own: they go in with the compiler's.
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The changelog's date is the last commit's, so the same commit always gives the same package text.
if stamp=$(git log -1 --format=%ct 2>/dev/null); then export SOURCE_DATE_EPOCH=$stamp; fi
# Compiles are cached as in run-tests.sh.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache \
      -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "$@"
cmake --build build/package
rm -f build/package/vezediri_*.deb
(cd build/package && cpack -G DEB)
ls build/package/vezediri_*.deb
