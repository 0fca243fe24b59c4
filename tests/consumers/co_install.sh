#!/bin/sh
# Installs libkelolib1 and libkelolib-dev of two architectures side by side,
# as Multi-Arch: same allows, in a throwaway root (overlay_root.sh): dpkg
# refuses a second architecture whose shared files (header, manual pages,
# documentation) differ from the first's.
#
# usage: co_install.sh VERSION ARCH DIR OTHER_ARCH OTHER_DIR
set -e
version=$1 arch=$2 dir=$3 other=$4 other_dir=$5
exec "$(dirname "$0")/overlay_root.sh" \
  --install "$dir/libkelolib1_${version}_$arch.deb" --install "$dir/libkelolib-dev_${version}_$arch.deb" \
  --install "$other_dir/libkelolib1_${version}_$other.deb" --install "$other_dir/libkelolib-dev_${version}_$other.deb" \
  -- sh -ec '
  for package in libkelolib1:$0 libkelolib-dev:$0 libkelolib1:$1 libkelolib-dev:$1; do
    status=$(dpkg-query -W -f="\${Status}" "$package")
    echo "$package: $status"
    [ "$status" = "install ok installed" ]
  done
' "$arch" "$other"
