#!/bin/sh
# Builds the locales the tests run under into the folder given (default
# /tmp/kelolib-locales), with nothing installed: run the tests with LOCPATH
# set to that folder. A second argument "big-endian" builds them for
# big-endian targets (s390x, powerpc, mips), whose glibc reads locale files
# in its own byte order.
set -e
out=${1:-/tmp/kelolib-locales}
order=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
# A locale is built when its character table and its numeric part are: a
# localedef that lacks the sources (Debian's locales package) or a character
# map still makes the folder, empty, and exits as it does on the warnings
# that some of glibc's own sources draw.
built() { # name
    [ -s "$out/$1/LC_CTYPE" ] && [ -s "$out/$1/LC_NUMERIC" ]
}
build() { # name source charset
    built "$1" && return 0
    rm -rf "${out:?}/$1"
    log=$(I18NPATH=/usr/share/i18n localedef ${order:+--$order} -i "$2" -f "$3" "$out/$1" 2>&1) || true
    built "$1" && return 0
    echo "localedef could not build $1 (Debian: the locales package has its sources):" >&2
    printf '%s\n' "$log" | head -n 5 >&2
    status=1
}
status=0
build C.UTF-8 C UTF-8
build de_DE.UTF-8 de_DE UTF-8
build de_DE.ISO-8859-1 de_DE ISO-8859-1
build tr_TR.UTF-8 tr_TR UTF-8
build tr_TR.ISO-8859-9 tr_TR ISO-8859-9
build ps_AF.UTF-8 ps_AF UTF-8
# 0xa0 and 0x85 as white space, to see that the locale's isspace is used.
build xx_SPACE.ISO-8859-1 "$here/locales/xx_SPACE" ISO-8859-1
[ "$status" = 0 ] || exit 1
echo "$out"
