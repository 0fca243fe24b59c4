#!/usr/bin/env bash
# Builds TARGETs of the project in SOURCE into BUILD against the release
# unpacked in ROOT (fetch.sh), with sysroot.cmake and the compilers given:
# how a program of a release older than the machine's gets that release's
# C library to run with.
#
# usage: build.sh ROOT SOURCE BUILD BUILD_TYPE C_COMPILER CXX_COMPILER TARGET...
set -uo pipefail
here=$(dirname "$0")
source "$here/common.sh"
[ $# -ge 7 ] || { echo "usage: build.sh ROOT SOURCE BUILD BUILD_TYPE C_COMPILER CXX_COMPILER TARGET..." >&2; exit 2; }
root=$1 source=$2 build=$3 type=$4 cc=$5 cxx=$6
shift 6
fetched "$root"
echo "building against glibc $(cat "$root/glibc-version") of $(cat "$root/release"): $*"
cmake -S "$source" -B "$build" -G Ninja --toolchain "$source/tests/libc_versions/sysroot.cmake" \
  -DKELOLIB_LIBC_ROOT="$root" -DCMAKE_BUILD_TYPE="$type" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DBUILD_TESTING=ON >"$build.log" 2>&1 ||
  { tail -n 30 "$build.log"; exit 1; }
# Every target that builds is built, and every one that does not is shown.
cmake --build "$build" --target "$@" -- -k 0
