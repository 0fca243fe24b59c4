# The Debian packages each kind of build needs, and the cross targets, sourced
# by the scripts here.
native_packages=(cmake ninja-build g++ libgtest-dev googletest pkgconf)
clang_packages=(clang libclang-rt-dev)
cross_targets=(arm-linux-gnueabihf aarch64-linux-gnu riscv64-linux-gnu)
cross_packages() { # target triple
  echo "g++-$1 qemu-user"
}
