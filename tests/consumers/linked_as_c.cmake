# Fails unless each of PROGRAMS, built by Ninja in BUILD, is linked by the C
# compiler CC with no C++ run-time library on its link line.
#
# cmake -DNINJA=... -DBUILD=... -DCC=... -DPROGRAMS=a;b -P linked_as_c.cmake
cmake_minimum_required(VERSION 3.25)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${NINJA} -C ${BUILD} -t commands ${program} OUTPUT_VARIABLE commands
                  COMMAND_ERROR_IS_FATAL ANY)
  string(STRIP "${commands}" commands)
  string(REGEX REPLACE "^.*\n" "" link "${commands}")
  string(FIND " ${link} " " ${CC} " at)
  if(at EQUAL -1 OR link MATCHES "stdc\\+\\+")
    message(SEND_ERROR "${program} is not linked as C with ${CC} alone:\n  ${link}")
  else()
    message(STATUS "${program}: ${link}")
  endif()
endforeach()
