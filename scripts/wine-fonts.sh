#!/usr/bin/env bash
# Gives a Wine prefix the fonts Windows programs expect by name: Qt's default font on Windows is
# Tahoma, which a new prefix lacks even where Debian's fonts-wine is installed. Wine's own fonts are
# linked into the prefix's font folder.
#   scripts/wine-fonts.sh WINEPREFIX
set -euo pipefail
fonts=$1/drive_c/windows/Fonts
mkdir -p "$fonts"
for f in /usr/share/wine/fonts/*; do
  [ -e "$fonts/$(basename "$f")" ] || ln -s "$f" "$fonts/"
done
