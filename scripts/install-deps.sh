#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
#   scripts/install-deps.sh              building, running and testing
#   scripts/install-deps.sh --packaging  and also making and checking the Debian package
set -euo pipefail
pkgs=(cmake ninja-build ccache g++ clang clang-format libclang-rt-14-dev qt6-base-dev libgl-dev libsqlite3-dev libgtest-dev
      googletest mdbtools xvfb xauth imagemagick librsvg2-bin libxcb1-dev)
if [ "${1:-}" = --packaging ]; then
  pkgs+=(dpkg-dev file lintian desktop-file-utils appstream)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
