# The Debian packages each kind of build needs, sourced by the scripts here.
native_packages=(cmake ninja-build g++ libgtest-dev googletest pkgconf)
clang_packages=(clang libclang-rt-14-dev)
cross_packages() { # target triple
  echo "g++-$1 qemu-user"
}
