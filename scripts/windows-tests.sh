#!/usr/bin/env bash
# The Windows pass: builds everything for 64-bit Windows with MinGW-w64, the window included (against
# a static Qt made from Debian's own source by scripts/build-qt-windows.sh and kept in a cache folder
# outside the checkout), runs the tests under Wine (one Wine start per test program) and, beside
# them, drives the real Vezediri.exe under Wine on an X display (scripts/windows-window-e2e.sh) and
# checks the installer (scripts/windows-installer-tests.sh), and makes the Windows zip with CPack
# and runs the program from it.
#
#   scripts/windows-tests.sh            from run-tests.sh; VEZEDIRI_WINDOWS_PASS=0 there skips it
#
# What it needs it installs (scripts/install-deps.sh --windows: the cross compiler, windres, Wine, an
# X server and xdotool), and for SQLite and Qt (no Windows build of either is packaged) it fetches
# Debian's own source packages. Nothing of them enters the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
werror=OFF; [ "${CI:-}" = true ] && werror=ON
build=build/windows
deps=build/windows-deps
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
. scripts/debian-source.sh
. scripts/phase-times.sh

scripts/install-deps.sh --windows

# ---- SQLite's amalgamation, from Debian's source package ------------------------------------
sqlite=$deps/sqlite
if [ ! -f $sqlite/sqlite3.c ]; then
  tree=$(debian_source sqlite3 "$PWD/$deps")
  mkdir -p "$tree/bld" $sqlite
  (cd "$tree/bld" && ../configure --disable-tcl > configure.log 2>&1 && make sqlite3.c > make.log 2>&1)
  cp "$tree/bld/sqlite3.c" "$tree/bld/sqlite3.h" $sqlite/
fi
echo "Windows pass: tools and SQLite ready after $((SECONDS - start)) s"
phase_done "Windows: tools and SQLite"

# ---- Qt for Windows, from the cache, or made now (the longest step on a fresh machine) ----------
qt=$(scripts/build-qt-windows.sh)
echo "Windows pass: Qt for Windows in $qt, ready after $((SECONDS - start)) s"
phase_done "Windows: Qt for Windows"

# ---- Cross build -----------------------------------------------------------------------------
# Cached across runs and checkouts, as in run-tests.sh.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros
launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
# Optimised as the Linux build is, but without debug information: nothing here reads it (Wine shows a
# crash's addresses either way), and leaving it out takes a sixth off each compile and most of each
# link.
windows_flags="-O2 -DNDEBUG"
# A build folder made against another Qt (one this script built before, with other options) starts
# afresh: CMake keeps the Qt it found first, and its objects depend on that Qt's headers.
if [ -f $build/CMakeCache.txt ] && ! grep -qxF "Qt6_DIR:PATH=$qt/lib/cmake/Qt6" $build/CMakeCache.txt; then
  rm -rf $build
fi
# Qt's own toolchain file finds the Windows Qt below the cross compiler's root and loads ours first.
cmake -S . -B $build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
      -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZEDIRI_WERROR=$werror \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$windows_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$windows_flags" \
      -DVEZEDIRI_SQLITE_SOURCE="$PWD/$sqlite" -DVEZEDIRI_GTEST_SOURCE=/usr/src/googletest "${launcher[@]}"
cmake --build $build -j2
echo "Windows pass: built after $((SECONDS - start)) s"
phase_done "Windows: cross build"

# ---- Tests under Wine, and beside them the window and the installer ---------------------------
# The window driven as a person would (scripts/windows-window-e2e.sh) and the installer installed,
# upgraded and removed (scripts/windows-installer-tests.sh) each use a Wine prefix and an X display
# of their own, and mostly wait for Wine to start and draw: they run while the test programs take
# the processor. Their output is shown when they end.
side_jobs=()
stop_side_jobs() { ((${#side_jobs[@]} == 0)) || kill "${side_jobs[@]}" 2> /dev/null || true; }
scripts/windows-window-e2e.sh $build/src/app/Vezediri.exe build/test/src/cli/vezediri-cli \
  > $build/window-e2e.log 2>&1 < /dev/null &
side_jobs+=($!)
scripts/windows-installer-tests.sh $build > $build/installer-tests.log 2>&1 < /dev/null &
side_jobs+=($!)

# The test programs, in a prefix of the build's own; its server is started here, persistent and
# with its output in a file, so that no Wine program started by ctest starts one that would inherit
# (and hold open) ctest's pipes.
export WINEDEBUG=-all WINEPREFIX=$PWD/$build/wineprefix
stop_wine() { exec 9>&- && "$wineserver" -k > /dev/null 2>&1 || true; }
trap 'stop_side_jobs; stop_wine; phase_times_end' EXIT
"$wineserver" -p > $build/wineserver.log 2>&1 < /dev/null &
# Wine's own services (they live as long as the server) start here, with their output in a file:
# started by the first test instead, they would hold ctest's pipe open to the end.
"$wine" wineboot --init > $build/wineboot.log 2>&1 < /dev/null
# Qt's default font on Windows is Tahoma, which a new prefix lacks; Wine's own fonts stand in.
scripts/wine-fonts.sh "$WINEPREFIX"
# Qt's offscreen platform, which the tests run on, reads font files from a folder of its own rather
# than asking Windows; without one, every glyph is a box as wide as the font is high. Wine hands a
# program the environment the registry keeps, not Qt's variables of ours.
"$wine" reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d 'C:\windows\Fonts' /f > $build/wine-reg.log 2>&1 < /dev/null
# Wine ends its own services (the service manager, RPC) a moment after the last program in the
# prefix ends, and a program that needs them afterwards waits 20 s for each one it asks for. A
# program that waits for input that never comes keeps them up while the tests run, as a desktop
# would: it ends with the server, or when the script closes the pipe it reads.
rm -f $build/wine-holder && mkfifo $build/wine-holder
"$wine" cmd /c pause < $build/wine-holder > $build/wine-holder.log 2>&1 &
exec 9> $build/wine-holder
# The layer and format checks are the same in both passes: the Linux pass runs them.
# Three at once: under Wine the test programs mostly wait for the disk, not for the processor.
ctest --test-dir $build --output-on-failure -j3 --timeout 1500 -E '^(layers|format)$'
stop_wine
echo "Windows pass: tests done after $((SECONDS - start)) s"

failed=()
for job in "${side_jobs[@]}"; do
  wait "$job" || failed+=("$job")
done
side_jobs=()
for what in window-e2e installer-tests; do
  echo "---- scripts/windows-$what.sh"
  cat $build/$what.log
done
((${#failed[@]} == 0)) || { echo "windows-tests: the window's or the installer's tests failed (above)" >&2; exit 1; }
echo "Windows pass: Vezediri.exe driven end to end and the installer checked after $((SECONDS - start)) s"
phase_done "Windows: tests, window and installer"

# ---- The Windows zip -------------------------------------------------------------------------
rm -f $build/vezediri-*.zip
(cd $build && cpack -G ZIP > cpack.log)
zip=$(ls $build/vezediri-*-windows-*.zip)
unzip -l "$zip"
unpacked=$build/zip-check
rm -rf $unpacked && mkdir -p $unpacked && unzip -q "$zip" -d $unpacked
exe=$(find $unpacked -name vezediri-cli.exe)
test -n "$exe" && test -n "$(find $unpacked -name Vezediri.exe)" && test -n "$(find $unpacked -name README.txt)"
"$wine" "$exe" --version > $build/zip-version.txt 2>&1 < /dev/null
version=$(sed -n 's/^project(Vezediri VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$(cat $build/zip-version.txt)" != "vezediri-cli $version" ]; then
  echo "The zip's vezediri-cli.exe says '$(cat $build/zip-version.txt)', not 'vezediri-cli $version'" >&2
  exit 1
fi
echo "Windows pass: $zip checked; whole pass took $((SECONDS - start)) s"
phase_done "Windows: the zip"
