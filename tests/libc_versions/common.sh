# Sourced by the scripts beside it: how to run a program of an unpacked
# release (fetch.sh) against that release's own loader and C library.

# Ends the test as skipped, saying why, when ROOT was not fetched.
fetched() { # ROOT
  [ -f "$1/glibc-version" ] && return 0
  echo "SKIPPED: $(cat "$1/why" 2>/dev/null || echo "$1 has not been fetched")"
  exit 77
}

# Sets runner to the command that runs a program with ROOT's loader and C
# library: the loader itself for the machine's own architecture, with the
# release's libraries first and then those in KELOLIB_HOST_LIBRARIES (the
# machine's libstdc++ and libgcc_s, which a release unpacked without them
# lacks); qemu-user with ROOT as the guest's root for another.
runner_for() { # ROOT
  local root=$1 arch loader libraries
  arch=$(cat "$root/arch")
  if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    loader=$(ls "$root"/lib64/ld-linux*.so.* "$root"/lib/ld-linux*.so.* 2>/dev/null | head -n1)
    libraries=$(dirname "$(ls "$root"/usr/lib/*/libc.so.6 | head -n1)")
    runner=("$loader" --library-path "$libraries${KELOLIB_HOST_LIBRARIES:+:$KELOLIB_HOST_LIBRARIES}")
  else
    case $arch in
      armhf | armel) runner=(qemu-arm) ;;
      arm64) runner=(qemu-aarch64) ;;
      ppc64el) runner=(qemu-ppc64le) ;;
      *) runner=("qemu-$arch") ;;
    esac
    runner+=(-L "$root")
  fi
}

# "2.41" of "2.41-12+deb13u5", as gnu_get_libc_version says it.
glibc_version() { # ROOT
  cut -d- -f1 <"$1/glibc-version"
}
