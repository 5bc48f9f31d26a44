#!/usr/bin/env bash
# Starts the window program (the built or the installed one) under Qt's offscreen platform on a copy
# of a tournament fixture, as a user whose remembered database is that copy, and checks that its
# window comes up and that it ends by its ordinary way out: exit status 0 and the window's position
# saved on closing.
#   scripts/window-smoke.sh PROGRAM PROBE_PLUGIN_DIR FIXTURES [PICTURE.png]
# PROBE_PLUGIN_DIR holds generic/ with the window probe (tests/window_probe), which closes the window
# once it is shown; PICTURE, when given, receives a picture of the window.
set -euo pipefail
program=$1 probe_dir=$2 fixtures=$3 picture=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fixture without orphans: the program asks nothing before its window is shown.
cp "$fixtures/zkt/basic/V2010.accdb" "$work/ZKT.accdb"
chmod u+w "$work/ZKT.accdb"
mkdir -p "$work/config/vezediri"
registry=$work/config/vezediri/registry.reg
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quenvard\\Vezediri]\r\n"DSN"="%s"\r\n\r\n' \
  "$work/ZKT.accdb" > "$registry"

status=0
XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=$probe_dir \
  QT_QPA_GENERIC_PLUGINS=vzwindowprobe VZ_WINDOW_PROBE_PICTURE=$picture \
  timeout 60 "$program" 2> "$work/stderr" || status=$?
cat "$work/stderr" >&2

fail() { echo "window-smoke: $*" >&2; exit 1; }
[ "$status" = 0 ] || fail "$program ended with status $status"
grep -q '^window shown: Vezediri ' "$work/stderr" || fail "the main window was not shown"
grep -qi '^\[HKEY_CURRENT_USER\\Software\\Quenvard\\Vezediri\\Position\]' "$registry" ||
  fail "no window position was saved on closing"
grep -q '^"X"=dword:' "$registry" && grep -q '^"Y"=dword:' "$registry" ||
  fail "the saved position lacks X or Y"
echo "window-smoke: $program showed its window and closed it cleanly"
