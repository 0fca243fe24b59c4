# Fails when LIBRARY, a static library, calls into libgcc: a program linked
# with it would then need libgcc at link time (a -cross package would have
# to depend on it), where a few lines of the library's own do the same. The
# names are the ones the target's own libgcc.a defines, as COMPILER finds it.
#
# The one exception: fast_float's own 64-bit mantissa arithmetic, which no
# few lines of ours can take from it, in the object that includes it
# (ALLOWED_OBJECT, given where fast_float is used).
#
# cmake -DNM=... -DCOMPILER=... -DLIBRARY=... [-DALLOWED_OBJECT=...] -P libgcc_references.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${COMPILER} -print-libgcc-file-name OUTPUT_VARIABLE libgcc
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS "${libgcc}")
  message(FATAL_ERROR "${COMPILER} names no libgcc.a (${libgcc})")
endif()
# Members with no symbols draw a line each on stderr.
execute_process(COMMAND ${NM} --defined-only -g ${libgcc} OUTPUT_VARIABLE defined ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL " [A-Za-z] __[A-Za-z0-9_]+" libgcc_symbols "${defined}")
string(REGEX REPLACE " [A-Za-z] " "" libgcc_symbols "${libgcc_symbols}")
list(REMOVE_DUPLICATES libgcc_symbols)
list(LENGTH libgcc_symbols count)
if(count LESS 10)
  message(FATAL_ERROR "found too few symbols in ${libgcc} to trust the check: ${libgcc_symbols}")
endif()

execute_process(COMMAND ${NM} -u -A ${LIBRARY} OUTPUT_VARIABLE undefined COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" lines "${undefined}")
set(calls "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(.*): +U (__[A-Za-z0-9_]+)$" AND CMAKE_MATCH_2 IN_LIST libgcc_symbols)
    set(object ${CMAKE_MATCH_1})
    set(symbol ${CMAKE_MATCH_2})
    string(REGEX REPLACE "^.*:" "" member "${object}")
    if(NOT member STREQUAL "${ALLOWED_OBJECT}")
      string(APPEND calls "\n  ${symbol} from ${object}")
    endif()
  endif()
endforeach()
if(calls)
  message(FATAL_ERROR "${LIBRARY} calls into libgcc (${libgcc}):${calls}")
endif()
message(STATUS "${LIBRARY} calls none of the ${count} symbols of ${libgcc}")
