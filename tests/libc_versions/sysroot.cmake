# The machine's own compilers building for the unpacked Debian release in
# KELOLIB_LIBC_ROOT: its C library, kernel headers and C++ library, headers
# and shared libraries alike, so that the programs need nothing newer than
# that release has. The compilers' own headers and libgcc stay the
# machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELOLIB_LIBC_ROOT)
set(CMAKE_SYSROOT ${KELOLIB_LIBC_ROOT})

# g++ looks for its C++ headers, libstdc++ and even crt1.o and libc.so in
# folders of its own before the sysroot's: the release's own first, or the
# programs would call into a C or C++ library newer than the one they run with.
file(GLOB cxx_headers LIST_DIRECTORIES true ${KELOLIB_LIBC_ROOT}/usr/include/c++/*)
list(GET cxx_headers -1 cxx_headers)
get_filename_component(cxx_version ${cxx_headers} NAME)
set(CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${cxx_headers} -isystem ${KELOLIB_LIBC_ROOT}/usr/include/x86_64-linux-gnu/c++/${cxx_version} -isystem ${cxx_headers}/backward")
set(libraries ${KELOLIB_LIBC_ROOT}/usr/lib/x86_64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${libraries} -L${libraries} -L${KELOLIB_LIBC_ROOT}/usr/lib/gcc/x86_64-linux-gnu/${cxx_version}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${CMAKE_EXE_LINKER_FLAGS_INIT})

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
