#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
#   scripts/install-deps.sh              building, running and testing
#   scripts/install-deps.sh --packaging  and also making and checking the Debian package
#   scripts/install-deps.sh --windows    and also the Windows pass (cross compiler, Wine, an X server)
# The options combine; CI asks for everything at once, so that the package lists are fetched once.
set -euo pipefail
pkgs=(cmake ninja-build ccache g++ clang clang-format libclang-rt-14-dev qt6-base-dev libgl-dev libsqlite3-dev libgtest-dev
      googletest mdbtools dpkg-dev xvfb xauth imagemagick librsvg2-bin libxcb1-dev)
# Installed without their recommended packages: Wine's pull in a desktop's worth of libraries that a
# console program never uses.
lean=()
for arg in "$@"; do
  case $arg in
    --packaging) pkgs+=(file lintian desktop-file-utils appstream) ;;
    --windows) lean+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 fonts-wine dpkg-dev tcl unzip
                      wixl xdotool x11-utils python3) ;;
    *) echo "install-deps: unknown option $arg" >&2; exit 2 ;;
  esac
done
missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing_pkgs < <(missing "${pkgs[@]}")
mapfile -t missing_lean < <(missing "${lean[@]}")
if ((${#missing_pkgs[@]} + ${#missing_lean[@]})); then
  echo "Installing: ${missing_pkgs[*]} ${missing_lean[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  if ((${#missing_pkgs[@]})); then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing_pkgs[@]}"
  fi
  if ((${#missing_lean[@]})); then
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing_lean[@]}"
  fi
fi
