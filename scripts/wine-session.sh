# Sourced by the scripts that run Windows programs on a display of their own: starts an X server
# (Xvfb) and a Wine prefix with its server, services and fonts, and ends both when the script ends.
#
#   wine_session WORKDIR WIDTH HEIGHT    with WINEPREFIX set; logs go to WORKDIR
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

wine_session() {
  local work=$1 width=$2 height=$3
  # Xvfb takes a display no other server has (sessions may run side by side) and writes its number
  # once it takes clients.
  rm -f "$work/display"
  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp 3> "$work/display" > "$work/xvfb.log" 2>&1 &
  _wine_session_xvfb=$!
  trap '"$wineserver" -k > /dev/null 2>&1 || true; kill "$_wine_session_xvfb" 2> /dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start (its log: $work/xvfb.log)" >&2; return 1; }
  export DISPLAY=:$(head -1 "$work/display")
  xdpyinfo > /dev/null 2>&1 || { echo "Xvfb does not answer on $DISPLAY" >&2; return 1; }
  # The server and Wine's services start here with their output in files: started by a program
  # under test instead, they would hold that program's pipes open.
  "$wineserver" -p > "$work/wineserver.log" 2>&1 < /dev/null &
  "$wine" wineboot --init > "$work/wineboot.log" 2>&1 < /dev/null
  "$(dirname "${BASH_SOURCE[0]}")/wine-fonts.sh" "$WINEPREFIX"
}
