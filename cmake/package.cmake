# Makes the Debian packages of one target, laid out as Debian lays out a C
# library, from SOURCE built with OPTIONS (a preset, or the compilers), into
# BUILD:
#
#   libkelolib1      the shared library                        Multi-Arch: same
#   libkelolib-dev   header, static library, .so link, .pc,    Multi-Arch: same
#                    CMake package, kelolib(3)
#   kelo             everything installed as the program component
#   libkelolib-dev-ARCH-cross  (cross targets only) the header and both
#                    libraries in /usr/TRIPLE, as Debian's libc6-dev-ARCH-cross
#
# The library is built twice, static and shared, in Release, in BUILD/static
# and BUILD/shared. Two runs on one commit give the same bytes: every date is
# SOURCE_DATE_EPOCH (the last commit's time when it is not set), every owner
# root, every mode fixed.
#
# cmake -DSOURCE=... -DBUILD=... [-DOPTIONS=a;b] -P package.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(BUILD ${BUILD} ABSOLUTE)
set(templates ${CMAKE_CURRENT_LIST_DIR}/debian)

function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${SOURCE} is not a git clone: set SOURCE_DATE_EPOCH to the time of its last change")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
set(epoch $ENV{SOURCE_DATE_EPOCH})

# Both builds install into /usr with Debian's library folder (-U lets
# cmake/Packaging.cmake choose it again after the cross package's layout
# below). The static build needs no program: the package's kelo is the
# shared build's, linked with libkelolib.so.1 as Debian links its programs,
# with no RPATH, not even in the build tree: CMake blanks a build tree's
# RPATH at install but leaves its length, which is the build folder's.
set(common -G Ninja ${OPTIONS} -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKELOLIB_INSTALL=ON
           -DCMAKE_INSTALL_PREFIX=/usr -UCMAKE_INSTALL_LIBDIR -DCMAKE_SKIP_RPATH=ON)
# Debian's flags for the target (dpkg-buildflags, with every hardening
# feature: fortify, stack protector, a read-only relocation table bound at
# start), which need its architecture: the shared build is configured once
# to learn it. They run from the sources, whose folder -ffile-prefix-map
# then hides.
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD}/shared ${common})
include(${BUILD}/shared/kelolib-package.cmake)
foreach(flags CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${KELOLIB_DEBIAN_ARCHITECTURE}
                          DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get ${flags}
                  WORKING_DIRECTORY ${SOURCE} OUTPUT_VARIABLE ${flags} OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# No debug information: the packages ship none, and its build folder would
# reach the build ID, which stripping keeps, so that two builds in two
# folders would differ.
foreach(flags CFLAGS CXXFLAGS)
  string(REGEX REPLACE "(^| )-g( |$)" " " ${flags} "${${flags}}")
endforeach()
foreach(kind static shared)
  if(kind STREQUAL "shared")
    set(shared ON)
  else()
    set(shared OFF)
  endif()
  run(${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD}/${kind} ${common}
      -DBUILD_SHARED_LIBS=${shared} -DKELOLIB_PROGRAM=${shared}
      "-DCMAKE_C_FLAGS=${CPPFLAGS} ${CFLAGS}" "-DCMAKE_CXX_FLAGS=${CPPFLAGS} ${CXXFLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LDFLAGS}"
      "-DCMAKE_MODULE_LINKER_FLAGS=${LDFLAGS}")
  run(${CMAKE_COMMAND} --build ${BUILD}/${kind})
endforeach()
set(version ${KELOLIB_VERSION})
set(arch ${KELOLIB_DEBIAN_ARCHITECTURE})
set(multiarch ${KELOLIB_DEBIAN_MULTIARCH})
if(NOT arch OR NOT multiarch)
  message(FATAL_ERROR "dpkg-architecture knows no Debian architecture for ${KELOLIB_TRIPLE}")
endif()
set(packages libkelolib1 libkelolib-dev kelo)
# The counting plugin, where the native build made it: it runs inside the
# machine's qemu-user, so it depends on the exact version it was built for.
if(EXISTS ${BUILD}/shared/kelocount-package.cmake)
  include(${BUILD}/shared/kelocount-package.cmake)
  list(APPEND packages kelocount)
endif()
if(KELOLIB_CROSSCOMPILING)
  set(cross_root /usr/${KELOLIB_TRIPLE})
  set(cross libkelolib-dev-${arch}-cross)
  list(APPEND packages ${cross})
endif()

# Each package's tree is debian/PACKAGE, as dpkg-shlibdeps expects.
set(debian ${BUILD}/debian)
set(stage ${BUILD}/stage)
file(REMOVE_RECURSE ${debian} ${stage})
file(GLOB old_packages ${BUILD}/*.deb)
if(old_packages)
  file(REMOVE ${old_packages})
endif()

function(install_component build component destdir)
  run(${CMAKE_COMMAND} -E env DESTDIR=${destdir}
      ${CMAKE_COMMAND} --install ${BUILD}/${build} --component ${component})
endfunction()

# Every file that the static and the shared build both install must be the
# same, or libkelolib-dev could not hold both; they are then laid together.
function(merge_builds component into)
  get_filename_component(name ${into} NAME)
  foreach(kind static shared)
    set(${kind} ${stage}/${name}/${kind})
    install_component(${kind} ${component} ${${kind}})
    file(GLOB_RECURSE ${kind}_files RELATIVE ${${kind}} ${${kind}}/*)
  endforeach()
  foreach(file IN LISTS static_files)
    if(file IN_LIST shared_files)
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${static}/${file} ${shared}/${file}
                      RESULT_VARIABLE differ)
      if(differ)
        message(FATAL_ERROR "the static and the shared build install different files as ${file}")
      endif()
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${into})
  foreach(kind static shared)
    file(GLOB entries ${${kind}}/*)
    file(COPY ${entries} DESTINATION ${into})
  endforeach()
endfunction()

# Every install rule names one of the three components, so nothing is left out.
install_component(shared Unspecified ${stage}/unspecified)
file(GLOB_RECURSE unplaced ${stage}/unspecified/*)
if(unplaced)
  message(FATAL_ERROR "installed in no component, so in no package: ${unplaced}")
endif()

install_component(shared runtime ${debian}/libkelolib1)
merge_builds(development ${debian}/libkelolib-dev)
install_component(shared program ${debian}/kelo)
if(KELOCOUNT_QEMU_USER_VERSION)
  install_component(shared count ${debian}/kelocount)
endif()

# The cross package is the same builds installed again with the layout of the
# target's tree, /usr/TRIPLE/lib and /usr/TRIPLE/include; its manual pages and
# licence file are libkelolib-dev's, which holds them once for every target.
if(cross)
  foreach(kind static shared)
    run(${CMAKE_COMMAND} ${BUILD}/${kind} -DCMAKE_INSTALL_PREFIX=${cross_root} -DCMAKE_INSTALL_LIBDIR=lib)
  endforeach()
  install_component(shared runtime ${debian}/${cross})
  merge_builds(development ${debian}/${cross})
  file(REMOVE_RECURSE ${debian}/${cross}${cross_root}/share)
endif()

# Stripped as dh_strip strips: the libraries of what no program links
# against, the program of its symbols, the archive of its debug information,
# and all of them of the compiler's .comment and .note sections.
foreach(package IN LISTS packages)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${debian}/${package}/usr/*)
  foreach(file IN LISTS files)
    if(IS_SYMLINK ${file})
      continue()
    endif()
    file(READ ${file} magic LIMIT 7 HEX)
    set(strip_options --remove-section=.comment --remove-section=.note)
    if(magic STREQUAL "213c617263683e")
      list(APPEND strip_options --strip-debug --enable-deterministic-archives
           -R .gnu.lto_* -R .gnu.debuglto_* -N __gnu_lto_slim -N __gnu_lto_v1)
    elseif(NOT magic MATCHES "^7f454c46")
      continue()
    elseif(file MATCHES "/lib[^/]*\\.so(\\.[0-9]+)*$")
      list(APPEND strip_options --strip-unneeded)
    endif()
    run(${KELOLIB_STRIP} ${strip_options} ${file})
  endforeach()
endforeach()

# In a package the pkg-config file names its prefix, /usr or /usr/TRIPLE, so
# that pkg-config leaves out the flags for the folders that the compiler
# searches by itself; an install into a prefix keeps the one that follows
# the file.
foreach(package libkelolib-dev ${cross})
  file(GLOB_RECURSE pc_files ${debian}/${package}/*/kelolib.pc)
  foreach(pc IN LISTS pc_files)
    if(package STREQUAL cross)
      set(prefix ${cross_root})
    else()
      set(prefix /usr)
    endif()
    file(READ ${pc} text)
    string(REGEX REPLACE "(^|\n)prefix=[^\n]*" "\\1prefix=${prefix}" text "${text}")
    file(WRITE ${pc} "${text}")
  endforeach()
endforeach()

file(STRINGS ${templates}/description.in description_lines)
list(JOIN description_lines "\n" DESCRIPTION)
string(APPEND DESCRIPTION "\n")
set(MAINTAINER ${KELOLIB_MAINTAINER})
set(VERSION ${version})
set(TRIPLE ${KELOLIB_TRIPLE})
execute_process(COMMAND gzip -9nc ${templates}/changelog OUTPUT_FILE ${stage}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

# What Debian's helpers do to a package tree: a copyright file and the
# changelog in its documentation folder, modes fixed, every date the same
# (the manual pages are installed compressed).
foreach(package IN LISTS packages)
  set(tree ${debian}/${package})
  file(REMOVE_RECURSE ${tree}/usr/share/doc/kelolib)
  file(MAKE_DIRECTORY ${tree}/usr/share/doc/${package} ${tree}/DEBIAN)
  if(package STREQUAL "kelocount")
    file(COPY ${KELOCOUNT_COPYRIGHT} ${stage}/changelog.gz DESTINATION ${tree}/usr/share/doc/${package})
  else()
    file(COPY ${BUILD}/shared/copyright ${stage}/changelog.gz DESTINATION ${tree}/usr/share/doc/${package})
  endif()
  if(package STREQUAL cross)
    set(PACKAGE ${package})
    set(overrides ${tree}/usr/share/lintian/overrides/${package})
    configure_file(${templates}/cross.lintian-overrides.in ${overrides} @ONLY)
    if(arch MATCHES "^mips")
      configure_file(${templates}/cross-mips.lintian-overrides.in ${stage}/mips-overrides @ONLY)
      file(READ ${stage}/mips-overrides mips_overrides)
      file(APPEND ${overrides} "${mips_overrides}")
    endif()
  endif()
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
  foreach(entry IN LISTS entries)
    string(FIND "${entry}" "${tree}/usr/bin/" in_bin)
    if(IS_SYMLINK ${entry})
      continue()
    elseif(IS_DIRECTORY ${entry} OR in_bin EQUAL 0)
      file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                      WORLD_READ WORLD_EXECUTE)
    else()
      file(CHMOD ${entry} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
endforeach()

# libkelolib1's shlibs file, read by dpkg-shlibdeps for kelo here and for
# every package built against the library elsewhere, and ldconfig run when
# it is installed.
file(WRITE ${debian}/libkelolib1/DEBIAN/shlibs "libkelolib ${KELOLIB_SOVERSION} libkelolib1 (>= ${version})\n")
file(WRITE ${debian}/libkelolib1/DEBIAN/triggers "activate-noawait ldconfig\n")
# Its symbols file, held against what the library exports: a symbol added or
# dropped that cmake/debian/libkelolib1.symbols does not say fails here.
execute_process(COMMAND dpkg-gensymbols -c4 -plibkelolib1 -P${debian}/libkelolib1 -v${version} -a${arch}
                        -I${templates}/libkelolib1.symbols -e${debian}/libkelolib1/usr/lib/${multiarch}/libkelolib.so.${version}
                WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "libkelolib1 exports other symbols than cmake/debian/libkelolib1.symbols lists (the diff above)")
endif()

# A library that calls libgcc (64-bit division on 32-bit targets, say)
# needs it where programs link with it: the static library in the
# development packages, whose Depends then name it as Debian's compiler of
# the same version ships it. (The shared library links libgcc in.)
execute_process(COMMAND ${KELOLIB_C_COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${KELOLIB_C_COMPILER} -dumpversion OUTPUT_VARIABLE gcc_major
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\\..*" "" gcc_major "${gcc_major}")
execute_process(COMMAND ${KELOLIB_NM} --defined-only --extern-only --format=posix ${libgcc}
                OUTPUT_VARIABLE libgcc_symbols COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${KELOLIB_NM} --undefined-only --format=posix
                        ${debian}/libkelolib-dev/usr/lib/${multiarch}/libkelolib.a
                OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "(^|\n)[^ \n:]+ U" undefined "${undefined}")
set(needs_libgcc OFF)
foreach(symbol IN LISTS undefined)
  string(REGEX REPLACE "^\n?([^ ]+) U$" "\\1" symbol "${symbol}")
  string(FIND "${libgcc_symbols}" "\n${symbol} " at)
  if(NOT at EQUAL -1)
    set(needs_libgcc ON)
  endif()
endforeach()

# dpkg-shlibdeps reads debian/control and finds the libraries of the packages
# being built in their trees. A cross target's C library is found in
# /usr/TRIPLE/lib, whose packages stand in for the target's own: the shlibs
# file of libc6-ARCH-cross names libc6:ARCH, the symbols file of
# libgcc-s1-ARCH-cross itself, and both mean the target's libc6 and
# libgcc-s1.
set(control "Source: kelolib\n")
foreach(package IN LISTS packages)
  string(APPEND control "\nPackage: ${package}\nArchitecture: any\n")
endforeach()
file(WRITE ${debian}/control "${control}")
set(search_dirs -l${debian}/libkelolib1/usr/lib/${multiarch})
if(cross_root)
  list(APPEND search_dirs -l${cross_root}/lib)
  # A 64-bit mips keeps its loader in lib64, and the library needs the
  # loader there: it defines the stack protector's guard.
  if(IS_DIRECTORY ${cross_root}/lib64)
    list(APPEND search_dirs -l${cross_root}/lib64)
  endif()
endif()
function(shared_library_depends package out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${BUILD} ${debian}/${package}/usr/*)
  set(elf_files "")
  foreach(file IN LISTS files)
    if(NOT IS_SYMLINK ${BUILD}/${file})
      file(READ ${BUILD}/${file} magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        list(APPEND elf_files ${file})
      endif()
    endif()
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O ${search_dirs} ${elf_files} WORKING_DIRECTORY ${BUILD}
                  OUTPUT_VARIABLE substvars COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "shlibs:Depends=([^\n]*)" line "${substvars}")
  string(REPLACE ":${arch} " " " depends "${CMAKE_MATCH_1}")
  string(REPLACE "-${arch}-cross " " " depends "${depends}")
  set(${out} "${depends}" PARENT_SCOPE)
endfunction()

# The control area and the package, for every package.
set(ARCHITECTURE ${arch})
foreach(package IN LISTS packages)
  set(tree ${debian}/${package})
  set(PACKAGE ${package})
  if(package STREQUAL "libkelolib1")
    shared_library_depends(libkelolib1 DEPENDS)
    set(template libkelolib1)
  elseif(package STREQUAL "kelo")
    # Beside its programs, the kelo package holds Python tools.
    shared_library_depends(kelo DEPENDS)
    string(APPEND DEPENDS ", python3")
    set(template kelo)
  elseif(package STREQUAL "kelocount")
    shared_library_depends(kelocount DEPENDS)
    string(APPEND DEPENDS ", qemu-user (= ${KELOCOUNT_QEMU_USER_VERSION})")
    set(template kelocount)
  elseif(package STREQUAL cross)
    set(DEPENDS "libc6-dev-${arch}-cross")
    if(needs_libgcc)
      string(APPEND DEPENDS ", libgcc-${gcc_major}-dev-${arch}-cross")
    endif()
    set(template libkelolib-dev-cross)
  else()
    set(DEPENDS "libkelolib1 (= ${version})")
    if(needs_libgcc)
      string(APPEND DEPENDS ", libgcc-${gcc_major}-dev")
    endif()
    set(template ${package})
  endif()

  # Installed-Size as dpkg-gencontrol counts it: KiB per file, rounded up,
  # and one for every other entry.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
  list(FILTER entries EXCLUDE REGEX "^DEBIAN(/|$)")
  list(SORT entries)
  set(INSTALLED_SIZE 0)
  set(md5sums "")
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${tree}/${entry} OR IS_DIRECTORY ${tree}/${entry})
      math(EXPR INSTALLED_SIZE "${INSTALLED_SIZE} + 1")
    else()
      file(SIZE ${tree}/${entry} size)
      math(EXPR INSTALLED_SIZE "${INSTALLED_SIZE} + (${size} + 1023) / 1024")
      file(MD5 ${tree}/${entry} md5)
      string(APPEND md5sums "${md5}  ${entry}\n")
    endif()
  endforeach()
  file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")
  configure_file(${templates}/${template}.control.in ${tree}/DEBIAN/control @ONLY)
  file(GLOB control_files ${tree}/DEBIAN/*)
  file(CHMOD ${control_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  run(find ${tree} -exec touch --no-dereference --date=@${epoch} {} +)

  if(package STREQUAL cross)
    set(file_arch all)
  else()
    set(file_arch ${arch})
  endif()
  run(dpkg-deb --root-owner-group -Zxz --build ${tree} ${BUILD}/${package}_${version}_${file_arch}.deb)
endforeach()
