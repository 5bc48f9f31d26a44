# Sourced by the scripts that build a Windows library from Debian's own source package.
#
#   debian_source PACKAGE WORKDIR     unpacks PACKAGE's source (patches applied) under WORKDIR/src
#                                     and prints the unpacked folder
#   debian_source_version PACKAGE WORKDIR
#                                     prints the source version the same apt state would fetch
#
# A private apt state with a deb-src entry for this release: the system's own lists stay as they are,
# and nothing needs root.

_debian_source_apt() {
  local work=$1
  local apt=$work/apt
  if [ ! -f "$apt/updated" ]; then
    . /etc/os-release
    rm -rf "$apt" && mkdir -p "$apt/lists/partial"
    echo "deb-src http://deb.debian.org/debian ${VERSION_CODENAME} main" > "$apt/sources.list"
    apt-get "${_debian_aptopts[@]}" update > "$work/apt-update.log" 2>&1
    touch "$apt/updated"
  fi
}

_debian_aptopts_for() {
  local apt=$1/apt
  _debian_aptopts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                   -o Dir::State::Lists="$apt/lists" -o Debug::NoLocking=1 -q)
}

debian_source_version() {
  local package=$1 work=$2
  mkdir -p "$work"
  _debian_aptopts_for "$work"
  _debian_source_apt "$work"
  apt-cache "${_debian_aptopts[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -V | tail -1
}

debian_source() {
  local package=$1 work=$2
  mkdir -p "$work"
  _debian_aptopts_for "$work"
  _debian_source_apt "$work"
  rm -rf "$work/src" && mkdir -p "$work/src"
  (cd "$work/src" && apt-get "${_debian_aptopts[@]}" source "$package" > ../apt-source.log 2>&1)
  find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -1
}
