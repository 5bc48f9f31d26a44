# Sourced by the scripts that run Windows programs on a display of their own: starts an X server
# (Xvfb) and a Wine prefix with its server, services and fonts, and ends both when the script ends.
#
#   wine_session WORKDIR WIDTH HEIGHT    with WINEPREFIX set; logs go to WORKDIR
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

wine_session() {
  local work=$1 width=$2 height=$3 display
  display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 "${width}x${height}x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
  _wine_session_xvfb=$!
  trap '"$wineserver" -k > /dev/null 2>&1 || true; kill "$_wine_session_xvfb" 2> /dev/null || true' EXIT
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo > /dev/null 2>&1 || { echo "Xvfb did not start on $display" >&2; return 1; }
  # The server and Wine's services start here with their output in files: started by a program
  # under test instead, they would hold that program's pipes open.
  "$wineserver" -p > "$work/wineserver.log" 2>&1 < /dev/null &
  "$wine" wineboot --init > "$work/wineboot.log" 2>&1 < /dev/null
  "$(dirname "${BASH_SOURCE[0]}")/wine-fonts.sh" "$WINEPREFIX"
}
