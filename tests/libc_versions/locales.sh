#!/usr/bin/env bash
# Builds the locales that the differential tests run under (the list in
# tests/differential/make_locales.sh) into OUT with the localedef of the
# release unpacked in ROOT, from that release's own locale sources: files
# that another version's localedef writes may not load, or not alike. Then
# checks with the `locale` program of CHECK_ROOT (ROOT itself, or the same
# release for the target's architecture) that each one loads there, with the
# character set its name gives: a test that skips a locale proves nothing.
#
# usage: locales.sh ROOT CHECK_ROOT OUT
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
[ $# -eq 3 ] || { echo "usage: locales.sh ROOT CHECK_ROOT OUT" >&2; exit 2; }
root=$1 check_root=$2 out=$3
fetched "$root"
fetched "$check_root"

# make_locales.sh keeps what an earlier run built: only for the same glibc.
if ! cmp -s "$root/glibc-version" "$out/glibc-version"; then
  rm -rf "$out" && mkdir -p "$out" && cp "$root/glibc-version" "$out/glibc-version"
fi

# make_locales.sh runs the localedef it finds first on PATH, with I18NPATH
# naming the machine's sources; this one is the release's, on its sources.
tools=$out/.localedef
mkdir -p "$tools"
runner_for "$root"
{
  echo '#!/bin/sh'
  printf 'I18NPATH=%q exec' "$root/usr/share/i18n"
  printf ' %q' "${runner[@]}" "$root/usr/bin/localedef"
  echo ' "$@"'
} >"$tools/localedef"
chmod +x "$tools/localedef"
PATH=$tools:$PATH sh "$here/../differential/make_locales.sh" "$out" >/dev/null || exit 1

runner_for "$check_root"
status=0
for dir in "$out"/*/; do
  name=$(basename "$dir")
  [ "$name" != "$(basename "$tools")" ] || continue
  seen=$(LOCPATH=$out LC_ALL=$name "${runner[@]}" "$check_root/usr/bin/locale" charmap 2>&1)
  if [ "$seen" = "${name#*.}" ]; then
    echo "$name loads with glibc $(cat "$check_root/glibc-version") ($(cat "$check_root/arch"))"
  else
    echo "FAIL: $name does not load with glibc $(cat "$check_root/glibc-version") ($(cat "$check_root/arch")): locale charmap says \"$seen\""
    status=1
  fi
done
exit $status
