#!/usr/bin/env bash
# Builds the programs for release, without the tests, and makes the Debian package
# build/package/vezediri_VERSION_ARCH.deb. Compiler and linker flags are Debian's own, with every
# hardening feature on (scripts/debian-build-flags.sh); the binaries are stripped as they go in.
#   scripts/package.sh [CMAKE-OPTION...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --packaging

. scripts/debian-build-flags.sh
# The changelog's date is the last commit's, so the same commit always gives the same package text.
if stamp=$(git log -1 --format=%ct 2>/dev/null); then export SOURCE_DATE_EPOCH=$stamp; fi
# Compiles are cached as in run-tests.sh.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
# Warnings count as errors in CI here too: the tests' build does the same, and the compiler cache
# matches compiles by their whole command line.
werror=OFF; [ "${CI:-}" = true ] && werror=ON
cmake -S . -B build/package -G Ninja "${debian_build_flags[@]}" -DBUILD_TESTING=OFF -DVEZEDIRI_WERROR=$werror \
      -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache "$@"
cmake --build build/package
rm -f build/package/vezediri_*.deb
(cd build/package && cpack -G DEB)
ls build/package/vezediri_*.deb
