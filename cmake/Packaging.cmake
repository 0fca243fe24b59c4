# What the install rules and cmake/package.cmake need to know about the
# target and the sources: the target's triple and Debian architecture, the
# folder Debian keeps its libraries in, the manual pages dated from the last
# change, and the licence as Debian wants it.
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
# keeps them for the target (lib/aarch64-linux-gnu, say), so that packages of
# several architectures install side by side.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" AND KELOLIB_DEBIAN_MULTIARCH)
  set(CMAKE_INSTALL_LIBDIR lib/${KELOLIB_DEBIAN_MULTIARCH} CACHE PATH "Object code libraries")
endif()
set(KELOLIB_MAINTAINER "kelolib maintainers <maintainers@users.noreply.c-seed-61ba6f0f.example>"
    CACHE STRING "Maintainer named in the Debian packages")

# The pages carry the date of the last change, not of the build, so that two
# builds of one commit give the same bytes: SOURCE_DATE_EPOCH when it is set
# (scripts/package sets it), else the time of the last commit; a tree that is
# not a git clone gets today's date.
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
  if(failed)
    set(epoch "")
  endif()
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP KELOLIB_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")

# kelolib(3) is one page for the library; each routine's name is a link to it,
# so that `man getint` finds it. The routines are the header's declarations
# (cmake/PublicNames.cmake reads them), so that the page's NAME section and
# its links follow the header; tests/routines.py fails a routine the page
# does not describe.
set(KELOLIB_MAN_DIR ${PROJECT_BINARY_DIR}/man)
list(JOIN KELOLIB_ROUTINES ", " KELOLIB_MAN_NAMES)
file(MAKE_DIRECTORY ${KELOLIB_MAN_DIR})
# The pages are installed compressed, as Debian's packages hold them and as
# kelorun(1) is, so that every install holds them alike.
configure_file(${PROJECT_SOURCE_DIR}/man/kelolib.3.in ${KELOLIB_MAN_DIR}/kelolib.3 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/man/kelo.1.in ${KELOLIB_MAN_DIR}/kelo.1 @ONLY)
foreach(page kelolib.3 kelo.1)
  execute_process(COMMAND gzip -9nc ${KELOLIB_MAN_DIR}/${page} OUTPUT_FILE ${KELOLIB_MAN_DIR}/${page}.gz
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
foreach(name IN LISTS KELOLIB_ROUTINES)
  file(CREATE_LINK kelolib.3.gz ${KELOLIB_MAN_DIR}/${name}.3.gz SYMBOLIC)
endforeach()

# The licence as a machine-readable copyright file, as Debian asks of every
# package, and the changelog, which cmake/package.cmake puts in each one.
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

# What cmake/package.cmake reads back from a build folder to make the
# packages of its target.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/kelolib-package.cmake CONTENT [[
set(KELOLIB_VERSION "@PROJECT_VERSION@")
set(KELOLIB_SOVERSION "@PROJECT_VERSION_MAJOR@")
set(KELOLIB_TRIPLE "@KELOLIB_TRIPLE@")
set(KELOLIB_DEBIAN_ARCHITECTURE "@KELOLIB_DEBIAN_ARCHITECTURE@")
set(KELOLIB_DEBIAN_MULTIARCH "@KELOLIB_DEBIAN_MULTIARCH@")
set(KELOLIB_MAINTAINER "@KELOLIB_MAINTAINER@")
set(KELOLIB_CROSSCOMPILING "@CMAKE_CROSSCOMPILING@")
set(KELOLIB_STRIP "@CMAKE_STRIP@")
set(KELOLIB_NM "@CMAKE_NM@")
set(KELOLIB_C_COMPILER "@CMAKE_C_COMPILER@")
]] @ONLY)
