#!/usr/bin/env bash
# Installs kelolib, static and shared, into a temporary prefix, builds
# programs against each install the way users do (cc with pkg-config, an
# assembly caller, a CMake project with find_package), and checks every byte
# they write; the script driver built each way runs the whole table suite.
#
# usage: run.sh SOURCE_DIR TEST_RUNNER C_COMPILER
set -euo pipefail
source_dir=$1 test_runner=$2 cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

check() { # name, expected stdout, expected stderr, command...
  local name=$1 out=$2 err=$3
  shift 3
  local actual_out actual_err status=0
  actual_out=$("$@" 2>"$work/stderr" </dev/null; printf x) || status=$?
  actual_out=${actual_out%x}
  actual_err=$(cat "$work/stderr"; printf x)
  actual_err=${actual_err%x}
  if [ "$status" = 0 ] && [ "$actual_out" = "$out" ] && [ "$actual_err" = "$err" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  stdout expected %q\n         actual   %q\n  stderr expected %q\n         actual   %q\n  status %s\n' \
      "$name" "$out" "$actual_out" "$err" "$actual_err" "$status"
  fi
}

suite() { # name, driver: the table suite against a driver built outside the project
  local name=$1 driver=$2
  if KELO_SCRIPT_DRIVER=$driver "$test_runner" --gtest_brief=1 --gtest_filter='-Program.*' >"$work/suite.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: the table suite against %s\n' "$name" "$driver"
    cat "$work/suite.log"
  fi
}

zero_report=$'TOTAL: 0H-0M-0S-0us\n'
drivers=$source_dir/tests/drivers

for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  prefix=$work/$kind
  cmake -S "$source_dir" -B "$work/build-$kind" -G Ninja -DCMAKE_C_COMPILER="$cc" \
        -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=$shared >/dev/null
  cmake --build "$work/build-$kind" >/dev/null
  cmake --install "$work/build-$kind" --prefix "$prefix" >/dev/null
  libdir=$(dirname "$(find "$prefix" -name kelolib.pc)")/..
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  [ "$kind" = shared ] && export LD_LIBRARY_PATH=$libdir

  "$cc" -std=c11 -o "$work/pc-driver-$kind" "$drivers/script_driver.c" "$drivers/scripted_clock.c" \
        $(pkg-config --cflags --libs kelolib)
  suite "cc with pkg-config, $kind" "$work/pc-driver-$kind"
  check "pkg-config driver, $kind" "7:8" $'Timer@0001-0002: 0H-0M-0S-5us\n''TOTAL: 0H-0M-0S-5us'$'\n' \
        "$work/pc-driver-$kind" putint 7 putch 58 putint 8 start 1 tick 5 stop 2

  if [ "$(uname -m)" = x86_64 ]; then
    "$cc" -o "$work/asm-$kind" "$source_dir/tests/consumers/putint_caller_x86_64.S" $(pkg-config --libs kelolib)
    check "assembly caller, $kind" $'42\n1' "$zero_report" "$work/asm-$kind"
  fi

  cmake -S "$source_dir/tests/consumers/cmake" -B "$work/consumer-$kind" -G Ninja -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$work/consumer-$kind" >/dev/null
  suite "CMake find_package, $kind" "$work/consumer-$kind/script_driver"

  check "installed program, $kind" "82" "$zero_report" env -u LD_LIBRARY_PATH "$prefix/bin/kelo"
  if [ "$kind" = shared ]; then
    check "shared library is versioned" "" "" test -e "$libdir/libkelolib.so.1"
    soname=$(readelf -d "$libdir/libkelolib.so" | grep -o 'SONAME.*')
    check "soname" "SONAME)             Library soname: [libkelolib.so.1]" "" printf %s "$soname"
    check "program needs the shared library" "" "" \
          sh -c "readelf -d '$work/pc-driver-shared' | grep -q 'NEEDED.*libkelolib.so.1'"
    check "no C++ run-time library" "" "" \
          sh -c "! readelf -d '$libdir/libkelolib.so' | grep -q libstdc"
  fi
  unset LD_LIBRARY_PATH
done

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
