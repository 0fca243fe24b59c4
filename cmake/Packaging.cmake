# Packages of the install rules for the target that the compiler builds for:
# `cpack` in the build tree makes kelolib-VERSION-TRIPLE.tar.gz and a Debian
# package kelolib_VERSION_ARCH.deb, with ARCH the target's Debian architecture.
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine
                OUTPUT_VARIABLE KELOLIB_TRIPLE OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(DPKG_ARCHITECTURE dpkg-architecture)
if(DPKG_ARCHITECTURE)
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${KELOLIB_TRIPLE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE KELOLIB_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND ${DPKG_ARCHITECTURE} -t ${KELOLIB_TRIPLE} -qDEB_HOST_MULTIARCH
                  OUTPUT_VARIABLE KELOLIB_DEBIAN_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
# Installed into /usr, the libraries and the pkg-config file go where Debian
# keeps them for the target (lib/aarch64-linux-gnu, say), so that the
# target's pkg-config finds the library when cross compiling.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND KELOLIB_DEBIAN_MULTIARCH)
  set(CMAKE_INSTALL_LIBDIR lib/${KELOLIB_DEBIAN_MULTIARCH} CACHE PATH "Object code libraries")
endif()

set(KELOLIB_MAINTAINER "kelolib maintainers <maintainers@users.noreply.c-seed-61ba6f0f.example>"
    CACHE STRING "Maintainer named in the Debian package")
set(CPACK_PACKAGE_NAME kelolib)
set(CPACK_PACKAGE_VENDOR "kelolib maintainers")
set(CPACK_PACKAGE_CONTACT ${KELOLIB_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run-time library for standard-stream I/O and interval timing")
set(CPACK_PACKAGE_DESCRIPTION [[
A small run-time library for programs, very often the output of other
people's compilers, that read and write integers, characters, floats and
arrays on the standard streams and time intervals of their work, with a
report on standard error at exit. Every byte it writes is fixed, so
programs linked with it can be compared byte for byte.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME kelolib-${PROJECT_VERSION}-${KELOLIB_TRIPLE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KELOLIB_DEBIAN_ARCHITECTURE})
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# The program needs the target's C library; dpkg-shlibdeps can only tell
# which version for the machine's own architecture.
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

# What Debian asks of every package: the licence as a machine-readable
# copyright file, and the changelog and manual page compressed.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: kelolib

Files: *
Copyright: 2026 kelolib maintainers
License: BSL-1.0
 ]] "${licence}")
foreach(file cmake/debian/changelog program/kelo.1)
  get_filename_component(name ${file} NAME)
  execute_process(COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/${file} OUTPUT_FILE ${PROJECT_BINARY_DIR}/${name}.gz)
endforeach()

