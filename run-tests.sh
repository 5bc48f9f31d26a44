#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the whole project, then the
# engine again under AddressSanitizer and UndefinedBehaviorSanitizer, then everything cross-built for
# Windows, the window included, and run under Wine, with the installer (scripts/windows-tests.sh;
# VEZEDIRI_WINDOWS_PASS=0 leaves that pass out).
set -euo pipefail
cd "$(dirname "$0")"
# Each phase's time, printed at the end (after a failure too), to show where a run's minutes go.
. scripts/phase-times.sh
deps=()
[ "${VEZEDIRI_WINDOWS_PASS:-1}" != 0 ] && deps+=(--windows)
scripts/install-deps.sh "${deps[@]}"
phase_done "installs"
# Qt for Windows, when the Windows pass has to make it, is made in the background from here on, at
# the lowest priority: it takes the processor time the Linux builds and tests leave idle (linking,
# configuring, tests waiting for the disk), and the Windows pass waits for what is left. Its own
# session, so that a run that ends early takes it along. A new session is a new scheduling group
# where the kernel groups by session (autogroup), and a group shares the processors with the others
# as an equal whatever its processes' nice values: so the group's own nice value is lowered too.
qt_job=
stop_qt_job() { [ -z "$qt_job" ] || kill -- -"$qt_job" 2> /dev/null || true; }
trap 'stop_qt_job; phase_times_end' EXIT
if [ "${VEZEDIRI_WINDOWS_PASS:-1}" != 0 ] && [ ! -d "$(scripts/build-qt-windows.sh --where)" ]; then
  mkdir -p build
  setsid bash -c '{ echo 19 > /proc/self/autogroup; } 2> /dev/null; exec nice -n 19 scripts/build-qt-windows.sh' \
    > /dev/null 2> build/qt-windows-background.log < /dev/null &
  qt_job=$!
fi
werror=OFF; [ "${CI:-}" = true ] && werror=ON
export QT_QPA_PLATFORM=offscreen
# Compiles are cached (ccache) across runs and checkouts: paths below the checkout are hashed
# relative to it, so a run in a fresh clone reuses what an earlier run on this machine compiled.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

. scripts/debian-build-flags.sh
cmake -S . -B build/test -G Ninja "${debian_build_flags[@]}" -DVEZEDIRI_WERROR=$werror "${launcher[@]}"
cmake --build build/test
phase_done "Linux build"
ctest --test-dir build/test --output-on-failure -j2 --timeout 1200
phase_done "Linux tests"

# At -O1, as the sanitizers' own advice has it: the checks stay, and the tests run about twice as
# fast as unoptimised. Assertions stay on (a Debug build defines no NDEBUG). Debug information is
# line tables only (-g1): a report still names each frame's file and line, and the compiles take a
# quarter less.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
      -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DVEZEDIRI_ENGINE_ONLY=ON \
      -DVEZEDIRI_SANITIZE=ON -DVEZEDIRI_WERROR=$werror "${launcher[@]}"
cmake --build build/asan --target engine_tests
phase_done "sanitizer build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j2 --timeout 2400 -L engine
phase_done "sanitizer tests"

# Its steps' times go down as its own phases.
if [ "${VEZEDIRI_WINDOWS_PASS:-1}" != 0 ]; then
  scripts/windows-tests.sh
  qt_job=
fi
