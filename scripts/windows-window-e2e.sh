#!/usr/bin/env bash
# Vezediri.exe under Wine on an X display of its own, driven with the keyboard and the mouse as a
# person would (xdotool), in a Wine prefix of its own:
#   1. first start with nothing stored: the window comes up centred on the first monitor with the
#      caption "Vezediri <version>  2015 - <this year>", and closing it stores X and Y as DWORDs;
#   2. the stored database is a copy of the orphans fixture under a path with letters beyond ASCII
#      and spaces: the orphan question comes up with Cancel as its default, and both Return and
#      Escape leave the file byte for byte as it was;
#   3. the next start, answered OK, cleans the file up to the fixture's expected state; then a click
#      on the point league's label, answered OK, deletes that league; the window comes up where it
#      was closed the time before;
# and the Linux build's vezediri-cli checks every file the window changed.
#
#   scripts/windows-window-e2e.sh VEZEDIRI_EXE LINUX_VEZEDIRI_CLI [FIXTURES]
# Leaves its work (the prefix, logs, and pictures of the orphan question, question.png, and of the
# window, window.png) in build/windows/e2e.
set -euo pipefail
exe=$(realpath "$1") cli=$(realpath "$2")
fixtures=$(realpath "${3:-$(dirname "$0")/../../shared/fixtures}")
cd "$(dirname "$0")/.."
work=$PWD/build/windows/e2e
. scripts/wine-session.sh
version=$(sed -n 's/^project(Vezediri VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
screen_w=1280 screen_h=1024

rm -rf "$work" && mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
fail() { echo "windows-window-e2e: $*" >&2; exit 1; }
step() { echo "windows-window-e2e: $*"; }

# ---- An X display and a Wine prefix of our own --------------------------------------------------
wine_session "$work" $screen_w $screen_h

key='HKCU\Software\Quenvard\Vezediri'
reg() { "$wine" reg "$@" 2> /dev/null < /dev/null | tr -d '\r'; }
# A DWORD as Wine's reg query prints it (0x...), as a signed 32-bit number.
dword() {
  local hex
  hex=$(reg query "$key\\Position" /v "$1" | awk -v n="$1" '$1 == n && $2 == "REG_DWORD" { print $3 }')
  [ -n "$hex" ] || fail "no DWORD $1 under $key\\Position"
  local v=$((hex))
  ((v >= 2147483648)) && v=$((v - 4294967296))
  echo "$v"
}

# ---- Driving the program -------------------------------------------------------------------------
pid=
start_program() {
  "$wine" "$exe" > "$work/run-$1.log" 2>&1 < /dev/null &
  pid=$!
}
# The id of the first visible X window whose name matches, waited for.
window_named() {
  local id
  id=$(timeout 90 xdotool search --sync --onlyvisible --name "$1" 2> /dev/null | head -1) ||
    fail "no window named '$1' came up"
  echo "$id"
}
main_window() { window_named '^Vezediri '; }
# Keys go to the window that has the focus: the one just shown.
press() {
  xdotool windowactivate --sync "$1" > /dev/null 2>&1 || xdotool windowfocus --sync "$1"
  shift
  xdotool key --delay 100 "$@"
}
wait_end() {
  local status=0
  timeout 60 tail --pid="$pid" -f /dev/null || fail "Vezediri.exe did not end"
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "Vezediri.exe ended with status $status (log: $work/run-$1.log)"
}
close_main() {
  press "$(main_window)" alt+F4
  wait_end "$1"
}
# The window's outer left and top edge as Windows sees them: the X window holds the inside only
# (Wine draws no frame of its own without a window manager), so the frame is taken off again.
x_geometry() { xdotool getwindowgeometry "$1" | sed -n "s/.*$2: \([-0-9]*\)[x,]\([-0-9]*\).*/\1 \2/p"; }

# ---- 1. First start, nothing stored ----------------------------------------------------------
step "first start with nothing stored"
reg delete 'HKCU\Software\Quenvard' /f > /dev/null || true
start_program first
win=$(main_window)
caption=$(xdotool getwindowname "$win")
expected_caption="Vezediri $version  2015 - $(date +%Y)"
[ "$caption" = "$expected_caption" ] || fail "caption is '$caption', not '$expected_caption'"
read -r inside_w inside_h <<< "$(x_geometry "$win" Geometry)"
read -r inside_x inside_y <<< "$(x_geometry "$win" Position)"
close_main first
x=$(dword X) y=$(dword Y)
# Centred: the outer window is as far from the left edge as from the right one, and the same
# vertically; the frame lies around the inside, so the inside's own margins tell.
left_room=$inside_x right_room=$((screen_w - inside_x - inside_w))
top_room=$inside_y bottom_room=$((screen_h - inside_y - inside_h))
frame_left=$((inside_x - x)) frame_top=$((inside_y - y))
step "stored X=$x Y=$y; inside ${inside_w}x${inside_h} at $inside_x,$inside_y; frame $frame_left left, $frame_top top"
((frame_left >= 0 && frame_left <= 16 && frame_top >= 0 && frame_top <= 48)) ||
  fail "the stored position $x,$y is not the window's outer corner (inside at $inside_x,$inside_y)"
outer_w=$((inside_w + 2 * frame_left))
((x == (screen_w - outer_w) / 2)) || fail "not centred across: X=$x, outer width $outer_w on $screen_w"
outer_h=$((inside_h + frame_top + frame_left))
dy=$((y - (screen_h - outer_h) / 2))
((dy >= -1 && dy <= 1)) || fail "not centred down: Y=$y, outer height $outer_h on $screen_h"
step "centred, and X and Y stored as DWORDs"

# ---- 2. The orphan question, declined --------------------------------------------------------
folder="$work/drive/Turneringer Åse Ødegård"
mkdir -p "$folder"
db="$folder/ZKT høst 2026.accdb"
cp "$fixtures/zkt/orphans/V2016.accdb" "$db"
chmod u+w "$db"
cp "$db" "$work/original.accdb"
windows_path=$("$wine" winepath -w "$db" 2> /dev/null | tr -d '\r')
# Wine's reg prints in the console's code page, which has no Ø: whether the path went in whole shows
# by the program's finding the file and asking its question.
reg add "$key" /v DSN /t REG_SZ /d "$windows_path" /f > /dev/null

for answer in Return Escape; do
  step "orphan question answered with $answer"
  start_program "decline-$answer"
  question=$(window_named '^Confirm$')
  press "$question" "$answer"
  win=$(main_window)
  cmp -s "$db" "$work/original.accdb" || fail "$answer at the orphan question changed the file"
  close_main "decline-$answer"
done
step "Cancel is the question's default, and declining leaves the file as it was"

# ---- 3. Clean-up accepted, a point league deleted by its label --------------------------------
step "orphan question answered OK"
stored_x=$(dword X) stored_y=$(dword Y)
start_program accept
question=$(window_named '^Confirm$')
sleep 1
import -window "$question" "$work/question.png"
# OK stands before Cancel, which has the focus.
press "$question" shift+Tab space
win=$(main_window)
sleep 1
read -r ix iy <<< "$(x_geometry "$win" Position)"
[ "$((ix - frame_left))" = "$stored_x" ] && [ "$((iy - frame_top))" = "$stored_y" ] ||
  fail "the window came up at $((ix - frame_left)),$((iy - frame_top)), not where it was closed ($stored_x,$stored_y)"
import -window root -crop "$((inside_w))x$((inside_h))+$ix+$iy" +repage "$work/window.png"

# Two dumps hold the same tables when every table has the same rows, columns and indexes; numbers
# compare by value (1.0 and 1 are one number), and the header (the file's name) is left out.
same_tables() { python3 - "$1" "$2" << 'PY'
import json, sys
from decimal import Decimal
def tables(path):
    d = json.load(open(path, encoding="utf-8"), parse_float=Decimal, parse_int=Decimal)
    return json.dumps(d["tables"], default=lambda n: str(n.normalize()), sort_keys=True)
sys.exit(0 if tables(sys.argv[1]) == tables(sys.argv[2]) else 1)
PY
}
# The window holds the file open; a read beside it is what any other reader does.
"$cli" dump "$db" > "$work/after-clean-up.json"
same_tables "$fixtures/zkt/orphans/V2016.after_A.json" "$work/after-clean-up.json" ||
  fail "after the clean-up the file is not in the fixture's expected state"
step "the clean-up reached the fixture's expected state"

league=$("$cli" sql "$db" "SELECT PointLeagueID FROM PointLeague ORDER BY PointLeagueID" | sed -n 2p)
[ -n "$league" ] || fail "no point league left to delete"
# The label naming the current point league lies at (8, 264) inside the window.
xdotool mousemove --window "$win" 20 272 click 1
question=$(window_named '^Confirm$')
press "$question" shift+Tab space
sleep 1
close_main accept
left=$("$cli" sql "$db" "SELECT COUNT(*) FROM PointLeague WHERE PointLeagueID = $league" | sed -n 2p)
contests=$("$cli" sql "$db" "SELECT COUNT(*) FROM PointLeagueContest WHERE PointLeagueID = $league" | sed -n 2p)
[ "$left" = 0 ] && [ "$contests" = 0 ] || fail "point league $league is still there ($left row, $contests contests)"
counts=$("$cli" orphans "$db" | sed -n 2p)
[ "$counts" = "$(printf '0\t0')" ] || fail "deleting point league $league left orphans: $counts"
step "point league $league deleted with its contests and player rows"

got=$("$cli" check "$db")
[ "$got" = OK ] || fail "vezediri-cli check on the changed file says: $got"
step "all passed; the pictures are in $work (question.png, window.png)"
