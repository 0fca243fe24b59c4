#!/usr/bin/env bash
# Runs PROGRAM under the loader and C library of the release unpacked in ROOT
# (fetch.sh), after checking with PROBE (libc_version.c, built for the same
# target) that a program run that way really gets that release's C library:
# one taken from the machine instead would pass every test and prove nothing.
#
# usage: run.sh [-d FOLDER] ROOT PROBE PROGRAM [ARGUMENT...]
# -d makes FOLDER first, for a program that writes its files there.
set -uo pipefail
here=$(dirname "$0")
source "$here/common.sh"
if [ "${1:-}" = -d ]; then
  mkdir -p "$2" || exit 1
  shift 2
fi
[ $# -ge 3 ] || { echo "usage: run.sh [-d FOLDER] ROOT PROBE PROGRAM [ARGUMENT...]" >&2; exit 2; }
root=$1 probe=$2
shift 2
fetched "$root"
for program in "$probe" "$1"; do
  [ -x "$program" ] || { echo "FAIL: $program is missing: it was not built"; exit 1; }
done
runner_for "$root"
seen=$("${runner[@]}" "$probe" 2>&1)
if [ "$seen" != "$(glibc_version "$root")" ]; then
  echo "FAIL: a program run with ${runner[*]} gets glibc \"$seen\", not $(glibc_version "$root") from $root"
  exit 1
fi
echo "glibc $(cat "$root/glibc-version") of $(cat "$root/release") ($(cat "$root/arch")): ${*##*/}"
exec "${runner[@]}" "$@"
