# The Debian packages each kind of build needs, and the cross targets, sourced
# by the scripts here.
native_packages=(cmake ninja-build g++ libgtest-dev googletest libfast-float-dev pkgconf dpkg-dev lintian musl-tools
                 debian-archive-keyring python3)
# The differential tests build their locales from the locales package's
# sources; scripts/package dates the packages from the last commit (git).
native_packages+=(locales git)
# The package tests install packages in a throwaway root (mount).
native_packages+=(mount)
# kelorun's --remote tests run their own sshd on 127.0.0.1 as the board.
native_packages+=(openssh-server openssh-client)
clang_packages=(clang libclang-rt-dev)
cross_targets=(
  arm-linux-gnueabihf
  aarch64-linux-gnu
  riscv64-linux-gnu
  i686-linux-gnu
  s390x-linux-gnu
  powerpc-linux-gnu
  mips-linux-gnu
  mipsel-linux-gnu
  powerpc64le-linux-gnu
  mips64el-linux-gnuabi64
)
cross_packages() { # target triple
  echo "g++-$1 qemu-user"
}
