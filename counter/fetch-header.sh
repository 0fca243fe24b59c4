#!/usr/bin/env bash
# Fetches what kelocount is built and checked with from Debian's qemu source
# package of exactly the installed qemu-user's version: qemu's plugin header,
# include/qemu/qemu-plugin.h (a plugin must be built against the API version
# of the qemu that loads it, and Debian ships the header in no binary
# package), and qemu's own example plugin that counts every instruction,
# tests/plugin/insn.c, which the count tests hold kelocount's totals against.
# apt runs with a deb-src list, state and cache of its own, on the archives
# that the machine's apt says carry qemu-user, so the source is checked
# against the archive's signed index as any apt download is; Debian's own
# patches to the two files are applied. Only they are kept, in
# CACHE/VERSION/, where a second run finds them without the network.
#
# usage: fetch-header.sh [--find] [CACHE]
#
# CACHE is $XDG_CACHE_HOME/kelolib/qemu-plugin-header (~/.cache when unset)
# unless given. Prints the folder that holds both files. With --find it only
# looks, never reaching the network: the build's configure step runs it so.
# When they cannot be had, it says why on standard output and exits with
# status 77.
set -uo pipefail
find_only=false
[ "${1-}" = --find ] && { find_only=true; shift; }
[ $# -le 1 ] || { echo "usage: fetch-header.sh [--find] [CACHE]" >&2; exit 2; }
cache=${1:-${XDG_CACHE_HOME:-${HOME:?}/.cache}/kelolib/qemu-plugin-header}
files=(include/qemu/qemu-plugin.h tests/plugin/insn.c)

unavailable() {
  echo "$*"
  exit 77
}

version=$(dpkg-query -W -f='${source:Version}' qemu-user 2>/dev/null) && [ -n "$version" ] ||
  unavailable "qemu-user is not installed"
kept=$cache/${version//:/%3a}
have_all() {
  local file
  for file in "${files[@]}"; do [ -s "$kept/${file##*/}" ] || return 1; done
}
have_all && { echo "$kept"; exit 0; }
$find_only && unavailable "no qemu plugin header for qemu-user $version in $kept: run" \
  "$(realpath "$0")${1:+ $1} first, which fetches it from Debian's qemu source package"

keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r "$keyring" ] || unavailable "$keyring is missing (Debian's debian-archive-keyring package)"
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/empty.d" "$apt_dir/source" ||
  unavailable "cannot write $apt_dir"
: >>"$apt_dir/status"
exec 9>"$apt_dir/lock" && flock 9 || unavailable "cannot lock $apt_dir/lock"
have_all && { echo "$kept"; exit 0; }

# Every archive and suite that offers qemu-user to the machine, as deb-src.
apt-cache madison qemu-user 2>/dev/null |
  awk -F' *[|] *' -v keyring="$keyring" 'NF >= 3 && $3 ~ / Packages$/ {
      split($3, part, " "); uri = part[1]; split(part[2], where, "/")
      line = "deb-src [signed-by=" keyring "] " uri " " where[1] " " where[2]
      if (!(line in seen)) { seen[line] = 1; print line }
    }' >"$apt_dir/sources.list"
[ -s "$apt_dir/sources.list" ] || unavailable "the machine's apt configuration names no archive that carries qemu-user"
cat >"$apt_dir/apt.conf" <<CONF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/empty.d";
Dir::Etc::Preferences "$apt_dir/empty.d/none";
Dir::Etc::PreferencesParts "$apt_dir/empty.d";
Dir::State "$apt_dir";
Dir::State::Lists "$apt_dir/lists";
Dir::State::status "$apt_dir/status";
Dir::Cache "$apt_dir";
Dir::Cache::Archives "$apt_dir/archives";
APT::Sandbox::User "$(id -un)";
#clear APT::Update::Post-Invoke-Success;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Pre-Invoke;
CONF
apt_get() { apt-get -q -c "$apt_dir/apt.conf" "$@"; }
apt_get update >"$apt_dir/update.log" 2>&1 && ! grep -q '^[WE]:' "$apt_dir/update.log" ||
  unavailable "apt-get update failed: $(grep -m3 '^[WE]:' "$apt_dir/update.log" | tr '\n' ' ')"

source_dir=$apt_dir/source
rm -rf "${source_dir:?}"/* 
(cd "$source_dir" && apt_get source --download-only "qemu=$version") >"$apt_dir/download.log" 2>&1 ||
  unavailable "apt-get source qemu=$version failed: $(grep -m3 '^[WE]:' "$apt_dir/download.log" | tr '\n' ' ')"

orig=$(ls "$source_dir"/qemu_*.orig.tar.* 2>/dev/null | head -n1)
debian=$(ls "$source_dir"/qemu_*.debian.tar.* 2>/dev/null | head -n1)
[ -n "$orig" ] || unavailable "the qemu source package has no upstream tarball"
tree=$source_dir/tree
mkdir -p "$tree" && tar -xf "$orig" -C "$tree" --strip-components=1 --wildcards "${files[@]/#/*/}" ||
  unavailable "$orig does not hold ${files[*]}"
if [ -n "$debian" ]; then
  tar -xf "$debian" -C "$tree" debian/patches 2>/dev/null
  series=$tree/debian/patches/series
  [ -f "$series" ] && sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$series" | while read -r name _; do
    for file in "${files[@]}"; do
      grep -q "^+++ [^ ]*${file//./\\.}" "$tree/debian/patches/$name" || continue
      (cd "$tree" && git apply -p1 --include="$file" "debian/patches/$name") ||
        unavailable "Debian's patch $name does not apply to $file"
    done
  done || exit 77
fi
mkdir -p "$kept" || unavailable "cannot write $kept"
for file in "${files[@]}"; do
  cp "$tree/$file" "$kept/${file##*/}.tmp" && mv "$kept/${file##*/}.tmp" "$kept/${file##*/}" ||
    unavailable "cannot write $kept/${file##*/}"
done
rm -rf "${source_dir:?}"/*
echo "$kept"
