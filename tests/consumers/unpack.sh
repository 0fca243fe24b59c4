#!/bin/sh
# Unpacks each Debian package DEB into ROOT, replacing what was there, as a
# user without root does with dpkg-deb.
#
# usage: unpack.sh ROOT DEB...
set -e
root=$1
shift
rm -rf "$root"
mkdir -p "$root"
for deb in "$@"; do
  dpkg-deb -x "$deb" "$root"
done
