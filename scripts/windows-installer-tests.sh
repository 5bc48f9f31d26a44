#!/usr/bin/env bash
# The Windows installer under Wine, as an administrator uses it, in a Wine prefix of its own with
# the user's settings already there: a silent install; the installed files, the Start-menu entry and
# the entry among installed programs; the installed Vezediri.exe shows its window and the installed
# vezediri-cli.exe its version; a rebuild of the same version and one with a higher build number go
# in over it, leaving one entry; an older one is refused; a silent removal leaves nothing of the
# installer's but keeps the user's settings and database.
#
#   scripts/windows-installer-tests.sh BUILD_DIR [FIXTURES]     after the Windows build
set -euo pipefail
build=$(realpath "$1")
fixtures=$(realpath "${2:-$(dirname "$0")/../../shared/fixtures}")
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(Vezediri VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$build/installer-test
. scripts/wine-session.sh
fail() { echo "windows-installer-tests: $*" >&2; exit 1; }
step() { echo "windows-installer-tests: $*"; }

cmake --build "$build" --target vezediri_msi
msi=$build/vezediri-$version-x64.msi
[ -f "$msi" ] || fail "no installer at $msi"
ls -l "$msi"

rm -rf "$work" && mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
wine_session "$work" 1280 1024

run() { "$wine" "$@" < /dev/null 2> /dev/null | tr -d '\r'; }
msiexec() { local s=0; "$wine" msiexec "$@" /qn > /dev/null 2>&1 < /dev/null || s=$?; return $s; }
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The entries among installed programs that name Vezediri, one line each: key, version, publisher,
# icon, uninstall command.
entries() {
  run reg query "$uninstall_key" /s | awk '
    /^HKEY_/ { key = $0; name = ""; ver = ""; pub = ""; icon = ""; cmd = "" }
    $1 == "DisplayName" { name = $3 }
    $1 == "DisplayVersion" { ver = $3 }
    $1 == "Publisher" { pub = $3 }
    $1 == "DisplayIcon" { icon = $3 }
    $1 == "UninstallString" { sub(/^ *UninstallString +REG_[A-Z_]+ +/, ""); cmd = $0 }
    /^$/ && name == "Vezediri" { print key "|" ver "|" pub "|" icon "|" cmd; name = "" }
    END { if (name == "Vezediri") print key "|" ver "|" pub "|" icon "|" cmd }'
}
one_entry() {
  local list
  list=$(entries)
  [ "$(echo "$list" | grep -c .)" = 1 ] || fail "expected one entry among installed programs, found: ${list:-none}"
  IFS='|' read -r entry_key entry_version entry_publisher entry_icon entry_uninstall <<< "$list"
  [ "$entry_version" = "$1" ] || fail "the installed version is $entry_version, not $1"
}

# ---- The user's own settings and database, before any install ---------------------------------
user_key='HKCU\Software\Quenvard\Vezediri'
db=$work/user/ZKT.accdb
mkdir -p "$(dirname "$db")"
cp "$fixtures/zkt/basic/V2010.accdb" "$db"
chmod u+w "$db"
cp "$db" "$work/original.accdb"
run reg add "$user_key" /v DSN /t REG_SZ /d "$(run winepath -w "$db")" /f > /dev/null
run reg add "$user_key\\Position" /v X /t REG_DWORD /d 40 /f > /dev/null
run reg add "$user_key\\Position" /v Y /t REG_DWORD /d 30 /f > /dev/null

# ---- Silent install ----------------------------------------------------------------------------
step "silent install"
msiexec /i "$(run winepath -w "$msi")" || fail "the silent install failed"
program_files=$(run winepath -u 'C:\Program Files\Vezediri')
for f in Vezediri.exe vezediri-cli.exe README.txt LICENSE.txt; do
  [ -f "$program_files/$f" ] || fail "$f is not in $program_files"
done
# Windows puts the entry of an install for every user in the common Start menu; Wine's installer
# puts it in the user's own.
start_menu_entries() { find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Vezediri.lnk'; }
shortcut=$(start_menu_entries | head -1)
[ -n "$shortcut" ] || fail "no Start-menu entry Vezediri"
grep -qa 'Vezediri.exe' "$shortcut" || fail "the Start-menu entry does not start Vezediri.exe"
one_entry "$version"
[ "$entry_publisher" = Quenvard ] || fail "the entry's publisher is '$entry_publisher'"
# Windows shows an installed MSI's icon from the product's registration (DisplayIcon is for others).
product_icon() {
  run reg query 'HKLM\Software\Classes\Installer\Products' /s | awk '
    function flush() { if (name == "Vezediri" && icon != "") print icon; name = ""; icon = "" }
    /^HKEY_/ { flush() }
    $1 == "ProductName" { name = $3 }
    $1 == "ProductIcon" { sub(/^ *ProductIcon +REG_[A-Z_]+ +/, ""); icon = $0 }
    END { flush() }'
}
icon=${entry_icon:-$(product_icon)}
[ -n "$icon" ] && [ -f "$(run winepath -u "$icon")" ] || fail "the entry has no icon (${icon:-none})"
echo "$entry_uninstall" | grep -qi 'msiexec.exe /x{' || fail "the entry's removal is '$entry_uninstall'"
step "installed: files, Start-menu entry, one entry among installed programs ($entry_key)"

# ---- The installed programs ----------------------------------------------------------------------
got=$(run "$program_files/vezediri-cli.exe" --version)
[ "$got" = "vezediri-cli $version" ] || fail "the installed vezediri-cli.exe says '$got'"
"$wine" "$program_files/Vezediri.exe" > "$work/window.log" 2>&1 < /dev/null &
pid=$!
win=$(timeout 90 xdotool search --sync --onlyvisible --name '^Vezediri ' | head -1) ||
  fail "the installed Vezediri.exe showed no window"
caption=$(xdotool getwindowname "$win")
xdotool windowactivate --sync "$win" > /dev/null 2>&1 || xdotool windowfocus --sync "$win"
xdotool key alt+F4
timeout 60 tail --pid="$pid" -f /dev/null || fail "the installed Vezediri.exe did not end"
step "the installed programs run: $got, and the window '$caption'"

# ---- Installed again over itself, and other versions -------------------------------------------
wixl=$(command -v wixl)
# The installer of another version: the same files, that version, and the version above it as the
# bound of what it replaces, as the build would make it.
installer_of() {
  local v=$1 next
  next=$(echo "$v" | awk -F. '{ print $1 "." $2 "." $3 + 1 }')
  sed "s/\"$version\"/\"$v\"/g; s/Vezediri $version/Vezediri $v/; s/Maximum=\"[0-9.]*\"/Maximum=\"$next\"/" \
    "$build/msi/vezediri.wxs" > "$build/msi/other.wxs"
  (cd "$build/msi" && "$wixl" --arch x64 -o "$work/$v.msi" other.wxs) >&2
  echo "$work/$v.msi"
}
step "a rebuild of the same version over it"
(cd "$build/msi" && "$wixl" --arch x64 -o "$work/rebuilt.msi" vezediri.wxs)
msiexec /i "$(run winepath -w "$work/rebuilt.msi")" || fail "installing a rebuild over it failed"
first_key=$entry_key
one_entry "$version"
[ "$entry_key" != "$first_key" ] || fail "the rebuild did not replace the first install"
# Windows Installer compares the first three parts of a version only: a higher build number is the
# same version to it, and a higher patch level a newer one.
higher_build=${version%.*}.$((${version##*.} + 1))
newer=$(echo "$version" | awk -F. '{ print $1 "." $2 "." $3 + 1 ".0" }')
for v in "$higher_build" "$newer"; do
  step "version $v over it"
  msiexec /i "$(run winepath -w "$(installer_of "$v")")" || fail "installing $v over it failed"
  one_entry "$v"
done
step "the older $version over $newer is refused"
if msiexec /i "$(run winepath -w "$msi")"; then fail "the older installer went in over the newer one"; fi
one_entry "$newer"

# ---- Silent removal --------------------------------------------------------------------------
step "silent removal"
product=$(echo "$entry_uninstall" | grep -o '{[0-9A-Fa-f-]*}')
msiexec /x "$product" || fail "the silent removal failed"
[ ! -e "$program_files" ] || fail "$program_files is still there: $(ls "$program_files")"
[ -z "$(start_menu_entries)" ] || fail "the Start-menu entry is still there"
[ -z "$(entries)" ] || fail "an entry among installed programs is still there"
if run reg query 'HKLM\Software\Quenvard' > /dev/null; then
  [ -z "$(run reg query 'HKLM\Software\Quenvard' /s | grep -v '^$')" ] || fail "the installer's key is still there"
fi
run reg query "$user_key" /v DSN | grep -q 'ZKT.accdb' || fail "the removal took the user's remembered database"
run reg query "$user_key\\Position" /v X | grep -q REG_DWORD || fail "the removal took the user's window position"
cmp -s "$db" "$work/original.accdb" || fail "the user's database changed"
step "all passed"
