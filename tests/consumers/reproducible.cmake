# Makes the packages of SOURCE again in BUILD, a folder of its own, and fails
# unless every one is byte for byte the one in REFERENCE: two builds of one
# commit give the same packages.
#
# cmake -DSOURCE=... -DBUILD=... -DREFERENCE=... [-DOPTIONS=a;b] -P reproducible.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${BUILD})
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE} -DBUILD=${BUILD} "-DOPTIONS=${OPTIONS}"
                        -P ${SOURCE}/cmake/package.cmake
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB reference RELATIVE ${REFERENCE} ${REFERENCE}/*.deb)
file(GLOB again RELATIVE ${BUILD} ${BUILD}/*.deb)
if(NOT reference OR NOT reference STREQUAL again)
  message(FATAL_ERROR "the two builds made different packages:\n  first:  ${reference}\n  second: ${again}")
endif()
set(differ "")
foreach(package IN LISTS reference)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${REFERENCE}/${package} ${BUILD}/${package}
                  RESULT_VARIABLE failed)
  if(failed)
    list(APPEND differ ${package})
  endif()
endforeach()
if(differ)
  message(FATAL_ERROR "two builds of one commit differ in ${differ} (compare ${REFERENCE} and ${BUILD} "
                      "with diffoscope)")
endif()
message(STATUS "the same bytes twice: ${reference}")
