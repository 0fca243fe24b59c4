# The Debian packages each kind of build needs, and the cross targets, sourced
# by the scripts here.
native_packages=(cmake ninja-build g++ libgtest-dev googletest libfast-float-dev pkgconf dpkg-dev lintian musl-tools
                 debian-archive-keyring python3)
# The differential tests build their locales from the locales package's
# sources; scripts/package dates the packages from the last commit (git).
native_packages+=(locales git)
# kelorun's results page is opened in a real browser, headless, by its tests
# and its benchmark.
native_packages+=(chromium)
# The package tests install packages in a throwaway root (mount).
native_packages+=(mount)
# kelorun's tests: PNG plots (rsvg-convert), JUnit checked against a schema
# (xmllint) and read by a JUnit reader, counting under the machine's own
# qemu-user, and the groff that checks its manual page.
native_packages+=(librsvg2-bin libxml2-utils python3-junitparser qemu-user groff-base)
# qemu's own counting plugin, which the count tests hold kelocount against,
# is built with glib.
native_packages+=(libglib2.0-dev)
# kelorun's --remote tests run their own sshd on 127.0.0.1 as the board.
native_packages+=(openssh-server openssh-client)
# kelorun --cycles weighs the counted blocks with llvm-mca's models (llvm).
native_packages+=(llvm)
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
