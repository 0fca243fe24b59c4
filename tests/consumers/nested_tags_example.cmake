# README.md and kelolib(3) show the report of nested and repeated tags, for
# the times in their example's comments. Fails unless the script driver,
# making the same calls on a clock set to those times, writes that report.
#
# cmake -DDRIVER=... [-DEMULATOR="qemu-... -L ..."] -DREADME=... -DPAGE=... -P nested_tags_example.cmake
cmake_minimum_required(VERSION 3.25)
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND ${emulator} ${DRIVER}
                        at 0 0 start 1 tick 1000000 start 2 tick 500000 stop 3 tick 1500000 stop 4
                        tick 1000000 start 5 tick 250000 stop 6 tick 750000 start 5 tick 750000 stop 6
                ERROR_VARIABLE actual RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the script driver exited with ${status}")
endif()

file(READ ${README} readme)
string(REGEX MATCH "<!-- example: nested-report -->\n```\n([^`]*)```" found "${readme}")
set(shown_in_readme "${CMAKE_MATCH_1}")
# In the page, the report is the example block after "writes this report",
# with groff's \- for each minus.
file(READ ${PAGE} page)
string(REGEX MATCH "writes this report[^\n]*\n.PP\n.RS\n.EX\n([^.]*).EE" found "${page}")
string(REPLACE "\\-" "-" shown_in_page "${CMAKE_MATCH_1}")

foreach(where readme page)
  if(NOT shown_in_${where} STREQUAL actual)
    message(SEND_ERROR "the example report in the ${where} is not what the library writes:\n"
                       "shown:\n${shown_in_${where}}\nwritten:\n${actual}")
  endif()
endforeach()
