#!/usr/bin/env bash
# The Windows pass: builds the engine, the SQL layer, data access, the support units' plain C++ part
# and vezediri-cli for 64-bit Windows with MinGW-w64, runs their tests under Wine (one Wine start per
# test program), and makes the Windows zip with CPack and runs the program from it.
#
#   scripts/windows-tests.sh            from run-tests.sh; VEZEDIRI_WINDOWS_PASS=0 there skips it
#
# What it needs it installs (as root, or through sudo): the cross compiler, windres and Wine, and
# for SQLite (no Windows build of it is packaged) Debian's own source package, from which the
# amalgamation sqlite3.c is made in the build folder. Nothing of it enters the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
werror=OFF; [ "${CI:-}" = true ] && werror=ON
build=build/windows
deps=build/windows-deps
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
missing=()
for p in g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 dpkg-dev tcl unzip; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  # Wine's recommended packages pull in a desktop's worth of libraries a console program never uses.
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# ---- SQLite's amalgamation, from Debian's source package ------------------------------------
# A private apt state with a deb-src entry for this release: the system's own lists stay as they are.
sqlite=$deps/sqlite
if [ ! -f $sqlite/sqlite3.c ]; then
  . /etc/os-release
  apt=$PWD/$deps/apt
  rm -rf "$apt" $deps/src && mkdir -p "$apt/lists/partial" $deps/src $sqlite
  echo "deb-src http://deb.debian.org/debian ${VERSION_CODENAME} main" > "$apt/sources.list"
  aptopts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
           -o Dir::State::Lists="$apt/lists" -o Debug::NoLocking=1 -q)
  apt-get "${aptopts[@]}" update > $deps/apt-update.log
  (cd $deps/src && apt-get "${aptopts[@]}" source sqlite3 > ../apt-source.log 2>&1)
  tree=$(find $deps/src -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -1)
  mkdir -p "$tree/bld"
  (cd "$tree/bld" && ../configure --disable-tcl > configure.log 2>&1 && make sqlite3.c > make.log 2>&1)
  cp "$tree/bld/sqlite3.c" "$tree/bld/sqlite3.h" $sqlite/
fi
echo "Windows pass: tools and SQLite ready after $((SECONDS - start)) s"

# ---- Cross build -----------------------------------------------------------------------------
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B $build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEZEDIRI_WERROR=$werror -DVEZEDIRI_WINDOW=OFF \
      -DVEZEDIRI_SQLITE_SOURCE="$PWD/$sqlite" -DVEZEDIRI_GTEST_SOURCE=/usr/src/googletest "${launcher[@]}"
cmake --build $build -j2
echo "Windows pass: built after $((SECONDS - start)) s"

# ---- The window and the support units' Qt part, compiled for Windows --------------------------
# No Qt for Windows is packaged here, so these are not built; each file is compiled (not linked)
# against Debian's Qt headers, which catches a POSIX call or Windows-only code that does not
# compile. Qt's own headers are not ours to warn about (-isystem; their export attributes differ).
qt=/usr/include/$(gcc -dumpmachine)/qt6
if [ -d "$qt/QtWidgets" ]; then
  for f in src/app/*.cpp src/support/*.cpp; do
    case $f in *_posix.cpp | *_hive_file.cpp | */version_blob_gen.cpp) continue ;; esac
    x86_64-w64-mingw32-g++-posix -fsyntax-only -std=c++20 -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN \
      -Isrc -Isrc/support -Isrc/app -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets" \
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Wno-attributes -Werror "$f"
  done
  echo "Windows pass: the Qt parts compile for Windows ($((SECONDS - start)) s)"
fi

# ---- Tests under Wine ------------------------------------------------------------------------
# A prefix of the build's own; its server is started here, persistent and with its output in a
# file, so that no Wine program started by ctest starts one that would inherit (and hold open)
# ctest's pipes.
export WINEDEBUG=-all WINEPREFIX=$PWD/$build/wineprefix
stop_wine() { "$wineserver" -k > /dev/null 2>&1 || true; }
trap stop_wine EXIT
"$wineserver" -p > $build/wineserver.log 2>&1 < /dev/null &
# Wine's own services (they live as long as the server) start here, with their output in a file:
# started by the first test instead, they would hold ctest's pipe open to the end.
"$wine" wineboot --init > $build/wineboot.log 2>&1 < /dev/null
# The layer and format checks are the same in both passes: the Linux pass runs them.
# Three at once: under Wine the test programs mostly wait for the disk, not for the processor.
ctest --test-dir $build --output-on-failure -j3 --timeout 1500 -E '^(layers|format)$'
echo "Windows pass: tests done after $((SECONDS - start)) s"

# ---- The Windows zip -------------------------------------------------------------------------
rm -f $build/vezediri-cli-*.zip
(cd $build && cpack -G ZIP > cpack.log)
zip=$(ls $build/vezediri-cli-*-windows-*.zip)
unzip -l "$zip"
unpacked=$build/zip-check
rm -rf $unpacked && mkdir -p $unpacked && unzip -q "$zip" -d $unpacked
exe=$(find $unpacked -name vezediri-cli.exe)
test -n "$exe" && test -n "$(find $unpacked -name README.txt)"
"$wine" "$exe" --version > $build/zip-version.txt 2>&1 < /dev/null
version=$(sed -n 's/^project(Vezediri VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ "$(cat $build/zip-version.txt)" != "vezediri-cli $version" ]; then
  echo "The zip's vezediri-cli.exe says '$(cat $build/zip-version.txt)', not 'vezediri-cli $version'" >&2
  exit 1
fi
echo "Windows pass: $zip checked; whole pass took $((SECONDS - start)) s"
