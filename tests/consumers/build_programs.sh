#!/bin/sh
# Builds the programs that the table suite runs against the kelolib installed
# in PREFIX (libraries in LIBDIR), with the C compiler CC, the way a user
# would: WAY is pkg-config (the flags that `pkg-config kelolib` gives),
# pkg-config-check (those of `pkg-config kelolib-check`, the checking build),
# by-hand (the link line that README.md gives) or bare (-lkelolib and no
# other flag, as the cross package in /usr/TRIPLE allows; the program that
# calls nothing takes README's rule, which it needs). -Wl,--as-needed stands
# for the distributions whose compilers pass it by default. ASM is the
# target's assembly caller, or "none".
#
# usage: build_programs.sh WAY CC PREFIX LIBDIR OUTPUT_DIR ASM [FLAGS...]
set -e
way=$1 cc=$2 prefix=$3 libdir=$4 out=$5 asm=$6
shift 6
tests=$(cd "$(dirname "$0")/.." && pwd)
rule="-Wl,--undefined=before_main -Wl,--push-state,--no-as-needed -lkelolib -Wl,--pop-state"
case $way in
pkg-config)
  cflags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags kelolib)
  libs=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --libs kelolib)
  nothing_libs=$libs ;;
pkg-config-check)
  cflags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --cflags kelolib-check)
  libs=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig pkg-config --libs kelolib-check)
  nothing_libs=$libs ;;
by-hand)
  cflags="-I$prefix/include"
  libs="-L$libdir $rule"
  nothing_libs=$libs ;;
bare)
  cflags=""
  libs="-lkelolib"
  nothing_libs=$rule ;;
esac
mkdir -p "$out"
$cc -std=c11 -Wl,--as-needed "$@" -o "$out/script_driver" $cflags \
    "$tests/drivers/script_driver.c" "$tests/drivers/scripted_clock.c" $libs
$cc -Wl,--as-needed "$@" -o "$out/calls_nothing" "$tests/programs/calls_nothing.c" $nothing_libs
[ "$asm" = none ] || $cc -Wl,--as-needed "$@" -o "$out/asm_caller" $cflags "$asm" "$tests/drivers/scripted_clock.c" $libs
