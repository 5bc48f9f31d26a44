#!/usr/bin/env bash
# Makes a static Qt 6 for 64-bit Windows from Debian's own qt6-base source package, cross-built with
# MinGW-w64, and prints the folder it is installed in. No Qt for Windows is packaged anywhere we may
# fetch from, and none is kept in the repository.
#
#   scripts/build-qt-windows.sh           prints the folder, building it first when it is not there
#   scripts/build-qt-windows.sh --where   prints the folder only (it may not exist yet)
#
# The folder lives outside the checkout, in ${XDG_CACHE_HOME:-~/.cache}/vezediri, and its name
# carries everything the build depends on: the source package's version, the cross compiler's
# version and a hash of this script and the toolchain file. A folder with that name is used as it is;
# when any of them changes, a new one is made. The host's Qt (Debian's qt6-base-dev, the same
# version) provides moc, rcc and uic.
#
# Only what the window and its tests need is built: QtCore, QtGui, QtWidgets, QtTest, the windows
# and offscreen platform plugins and the windowsvista and Fusion styles (the offscreen platform, which
# the tests run on, asks for Fusion). Widgets and document formats that neither the window nor the
# dialogs it opens use are left out, since every source file left out is minutes saved on a fresh
# machine. Six things are not obvious:
#   - Debian's source leaves out Qt's bundled wintab headers, so pen-tablet events are off;
#   - FEATURE_opengl=OFF alone leaves dynamic GL on: INPUT_opengl=no turns it off;
#   - Direct2D stays on: in 6.4 the DirectWrite font engine is compiled only with it;
#   - FEATURE_direct2d1_1=OFF leaves out the direct2d platform plugin, which would compile the
#     windows platform plugin's sources a second time; the window never loads it;
#   - the main window, tool bar and menu bar stay, though unused: in 6.4 QtWidgets' compat source
#     includes their headers whatever the features say; so does the windowsvista style the input
#     dialog's;
#   - HarfBuzz stays, though it is an eighth of the build: without it Qt shapes no text, and a name
#     in a script whose letters join would show them apart. The ico image format goes: the
#     program's icon is a resource of the executable, which Windows itself reads.
# After the build the configured features are checked: the ones the window needs must be on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
toolchain=$root/cmake/toolchain-mingw64.cmake
cache=${XDG_CACHE_HOME:-$HOME/.cache}/vezediri
work=$cache/qt-windows-work
. "$here/debian-source.sh"

# One run at a time makes or looks for the folder: a run started while another is making it (as
# run-tests.sh starts one early, in the background) waits for it and then finds what it made.
mkdir -p "$cache"
exec {lock}> "$cache/qt-windows.lock"
if ! flock -n "$lock"; then
  echo "build-qt-windows: waiting for the Qt for Windows build already under way" >&2
  flock "$lock"
fi

cxx=x86_64-w64-mingw32-g++-posix
compiler_version=$($cxx -dumpfullversion 2> /dev/null || $cxx -dumpversion)
recipe_hash=$(cat "$0" "$toolchain" | sha256sum | cut -c1-12)
source_version=$(debian_source_version qt6-base "$work")
[ -n "$source_version" ] || { echo "build-qt-windows: no qt6-base source package found" >&2; exit 1; }
# A Debian version may carry ':' (an epoch) and '+'; the folder's name keeps to plain characters.
prefix=$cache/qt-$(echo "$source_version" | tr ':+~' '_._')-mingw64-gcc$compiler_version-static-$recipe_hash

if [ "${1:-}" = --where ] || [ -f "$prefix/lib/cmake/Qt6/Qt6Config.cmake" ]; then
  echo "$prefix"
  exit 0
fi

start=$SECONDS
log=$work/build.log
echo "build-qt-windows: building Qt $source_version for Windows into $prefix (log: $log)" >&2
src=$(debian_source qt6-base "$work")
took="source $((SECONDS - start)) s"
step=$SECONDS
bld=$work/build
rm -rf "$bld" "$prefix.partial"
cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/$(gcc -dumpmachine)/cmake \
  -DBUILD_SHARED_LIBS=OFF -DFEATURE_static_runtime=ON -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_tabletevent=OFF \
  -DFEATURE_jpeg=OFF -DFEATURE_zstd=OFF -DFEATURE_direct2d1_1=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF \
  -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF \
  -DFEATURE_textmarkdownwriter=OFF -DFEATURE_movie=OFF -DFEATURE_systemtrayicon=OFF \
  -DFEATURE_undocommand=OFF -DFEATURE_undostack=OFF -DFEATURE_undogroup=OFF -DFEATURE_undoview=OFF \
  -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF -DFEATURE_mdiarea=OFF \
  -DFEATURE_dockwidget=OFF \
  -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF \
  -DFEATURE_splashscreen=OFF -DFEATURE_fontcombobox=OFF -DFEATURE_fontdialog=OFF \
  -DFEATURE_colordialog=OFF -DFEATURE_wizard=OFF -DFEATURE_commandlinkbutton=OFF \
  -DFEATURE_keysequenceedit=OFF -DFEATURE_columnview=OFF -DFEATURE_datawidgetmapper=OFF \
  -DFEATURE_syntaxhighlighter=OFF -DFEATURE_errormessage=OFF \
  -DFEATURE_toolbox=OFF -DFEATURE_textbrowser=OFF -DFEATURE_scroller=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_doubleconversion=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_libb2=OFF -DFEATURE_system_sqlite=OFF \
  > "$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
# What the window, its dialogs and the tests use must have survived the cuts above: a feature turned
# off takes every feature that needs it along, silently.
for feature in widgets tableview filedialog messagebox progressdialog tooltip filesystemmodel \
               style_windowsvista style_fusion accessibility texthtmlparser directwrite freetype; do
  grep -q "^QT_FEATURE_$feature:INTERNAL=ON$" "$bld/CMakeCache.txt" ||
    { echo "build-qt-windows: Qt feature $feature is off" >&2; exit 1; }
done
took+=", configure $((SECONDS - step)) s"
step=$SECONDS
cmake --build "$bld" --parallel "$(nproc)" >> "$log" 2>&1 || { grep -m5 -B2 -A10 'error' "$log" >&2; exit 1; }
took+=", compile $((SECONDS - step)) s"
step=$SECONDS
# Each step's time, kept for the next look at where the minutes go.
cp "$bld/.ninja_log" "$work/ninja_log"
cmake --install "$bld" >> "$log" 2>&1
# The folder appears under its final name only once whole, so a broken run is never taken for a Qt.
mv "$prefix.partial" "$prefix"
rm -rf "$bld" "$work/src"
took+=", install $((SECONDS - step)) s"
echo "build-qt-windows: Qt for Windows built in $((SECONDS - start)) s ($took)" >&2
echo "$prefix"
