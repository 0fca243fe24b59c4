# Fails unless FILE needs no shared library beyond the C library's (and the
# compiler's own support library, which 32-bit targets need) and those
# named in ALLOWED, and needs every library named in REQUIRED; with SONAME,
# FILE must carry that soname.
#
# cmake -DREADELF=... -DFILE=... [-DALLOWED=a;b] [-DREQUIRED=a;b] [-DSONAME=...] -P needed_libraries.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${READELF} -d ${FILE} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} could not read ${FILE}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" entries "${dynamic}")
string(REGEX REPLACE "Shared library: \\[([^]]*)\\]" "\\1" needed "${entries}")
foreach(library IN LISTS needed)
  if(NOT library MATCHES "^(libc\\.so|libm\\.so|libgcc_s\\.so|ld-linux|ld[0-9]*\\.so)" AND NOT library IN_LIST ALLOWED)
    message(FATAL_ERROR "${FILE} needs more than the C library: ${library}")
  endif()
endforeach()
foreach(library IN LISTS REQUIRED)
  if(NOT library IN_LIST needed)
    message(FATAL_ERROR "${FILE} does not need ${library}; it needs: ${needed}")
  endif()
endforeach()
if(SONAME AND NOT dynamic MATCHES "Library soname: \\[${SONAME}\\]")
  message(FATAL_ERROR "${FILE} has no soname ${SONAME}")
endif()
message(STATUS "${FILE} needs: ${needed}")
