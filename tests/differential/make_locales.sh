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
build() { # name source charset
    [ -d "$out/$1" ] && return 0
    # localedef warns (and exits non-zero) about some of glibc's own locale
    # sources; the locale is built all the same.
    I18NPATH=/usr/share/i18n localedef ${order:+--$order} -i "$2" -f "$3" "$out/$1" >/dev/null 2>&1 || true
    [ -d "$out/$1" ] || { echo "localedef could not build $1" >&2; return 1; }
}
build C.UTF-8 C UTF-8
build de_DE.UTF-8 de_DE UTF-8
build de_DE.ISO-8859-1 de_DE ISO-8859-1
build tr_TR.UTF-8 tr_TR UTF-8
build tr_TR.ISO-8859-9 tr_TR ISO-8859-9
build ps_AF.UTF-8 ps_AF UTF-8
# 0xa0 and 0x85 as white space, to see that the locale's isspace is used.
build xx_SPACE.ISO-8859-1 "$here/locales/xx_SPACE" ISO-8859-1
echo "$out"
