# Shared by the toolchain files beside it, each named after its target triple
# and setting CMAKE_SYSTEM_PROCESSOR and cross_emulator first: Debian's cross
# compilers (g++-<triple>), programs linked statically unless the libraries
# are shared, and qemu-user, with the target's loader and libraries, to run
# what they build.
get_filename_component(cross_triple "${CMAKE_TOOLCHAIN_FILE}" NAME_WE)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${cross_triple}-gcc)
set(CMAKE_CXX_COMPILER ${cross_triple}-g++)
# Programs are linked statically unless the libraries are shared. This file
# is read again at every configure, so -static is put into the cached flags,
# or taken out of them, each time to follow BUILD_SHARED_LIBS, whatever else
# the flags hold: a build folder goes from static to shared and back with
# -DBUILD_SHARED_LIBS alone, with no --fresh.
if(DEFINED CACHE{CMAKE_EXE_LINKER_FLAGS})
  string(REGEX REPLACE "(^| )-static( |$)" " " flags " $CACHE{CMAKE_EXE_LINKER_FLAGS} ")
  if(NOT BUILD_SHARED_LIBS)
    string(APPEND flags " -static")
  endif()
  string(REGEX REPLACE "  +" " " flags "${flags}")
  string(STRIP "${flags}" flags)
  set_property(CACHE CMAKE_EXE_LINKER_FLAGS PROPERTY VALUE "${flags}")
elseif(NOT BUILD_SHARED_LIBS)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${cross_emulator} -L /usr/${cross_triple})

# Packages are found for the target alone, in its Debian root or in what
# CMAKE_PREFIX_PATH names (an install of this library for the target, say).
set(CMAKE_FIND_ROOT_PATH /usr/${cross_triple} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
