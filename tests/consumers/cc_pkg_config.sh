#!/bin/sh
# Builds OUTPUT from SOURCES with the C compiler CC and the flags that
# pkg-config gives for kelolib, as README.md tells users to.
#
# usage: cc_pkg_config.sh CC OUTPUT SOURCES...
set -e
cc=$1 output=$2
shift 2
mkdir -p "$(dirname "$output")"
exec $cc -o "$output" "$@" $(pkg-config --cflags --libs kelolib)
