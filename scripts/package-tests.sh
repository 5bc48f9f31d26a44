#!/usr/bin/env bash
# The Debian package from end to end, as CI runs it after the tests (it installs into the system,
# so it is not part of ./run-tests.sh): make it, check it with lintian, install it with apt-get,
# validate the installed desktop entry and metainfo, run the installed programs on a copy of a
# fixture, and remove it again.
set -euo pipefail
cd "$(dirname "$0")/.."
fixtures=${VEZEDIRI_FIXTURES:-$PWD/../shared/fixtures}
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
app_id=no.quenvard.Vezediri

scripts/package.sh
deb=$(ls "$PWD"/build/package/vezediri_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "== $deb"
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"

echo "== lintian"
# Errors fail the run; the warnings left are shown and listed in README.md.
lintian --fail-on error --display-level '>=warning' "$deb"

# The closing probe for the window test comes from the test build.
[ -d build/test ] || cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/test --target vz_window_probe

echo "== install"
trap 'DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -q vezediri >/dev/null 2>&1 || true' EXIT
(cd build/package && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q ./vezediri_*.deb)

echo "== installed files"
desktop-file-validate /usr/share/applications/$app_id.desktop
appstreamcli validate --no-net /usr/share/metainfo/$app_id.metainfo.xml
for size in scalable 16x16 48x48 256x256; do
  ls /usr/share/icons/hicolor/$size/apps/$app_id.*
done

echo "== installed vezediri-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"; DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -q vezediri >/dev/null 2>&1 || true' EXIT
[ "$(command -v vezediri-cli)" = /usr/bin/vezediri-cli ]
got=$(vezediri-cli --version)
[ "$got" = "vezediri-cli $version" ] || { echo "vezediri-cli --version says '$got', the package is $version" >&2; exit 1; }
echo "$got"
cp "$fixtures/zkt/orphans/V2016.accdb" "$work/ZKT.accdb"
chmod u+w "$work/ZKT.accdb"
got=$(vezediri-cli check "$work/ZKT.accdb")
[ "$got" = OK ] || { echo "vezediri-cli check says: $got" >&2; exit 1; }
echo "check: $got"

echo "== installed Vezediri"
[ "$(command -v Vezediri)" = /usr/bin/Vezediri ]
scripts/window-smoke.sh /usr/bin/Vezediri build/test/tests/window_probe/plugins "$fixtures"

echo "== remove"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -q vezediri
for f in /usr/bin/Vezediri /usr/bin/vezediri-cli /usr/share/applications/$app_id.desktop; do
  [ ! -e "$f" ] || { echo "$f is still there after removing the package" >&2; exit 1; }
done
echo "package-tests: all passed"
