# The library's public names are the header's declarations, read from it
# here: KELOLIB_ROUTINES (a line that starts with a return type and names a
# routine: the manual page's NAME section and links follow it) and
# KELOLIB_TABLE (the timer table's `extern` objects). From both comes the
# shared library's version script, so that it exports these and nothing
# else: the C++ code it is made of (fast_float's templates, its own inline
# tables) stays inside, and no program can come to rely on it.
function(kelolib_read_public_names)
  set(header ${PROJECT_SOURCE_DIR}/runtime/kelolib.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  file(STRINGS ${header} declarations REGEX "^[a-z][a-z ]*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(")
  file(STRINGS ${header} objects REGEX "^extern [a-z][a-z ]*[ *]([A-Za-z_][A-Za-z0-9_]*)[[;]")
  set(KELOLIB_ROUTINES "")
  # The checking build wraps every routine: its list, one row a routine with
  # the result's kind, the parameters and their names, is written here from
  # the same lines (runtime/check/ includes it from C and assembly alike).
  set(rows "")
  set(id 0)
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "^([a-z][a-z ]*[a-z])[ *]+([A-Za-z_][A-Za-z0-9_]*)\\(([^)]*)\\)" name "${declaration}")
    set(result ${CMAKE_MATCH_1})
    set(routine ${CMAKE_MATCH_2})
    set(parameters ${CMAKE_MATCH_3})
    list(APPEND KELOLIB_ROUTINES ${routine})
    if(NOT result MATCHES "^(int|float|void)$")
      message(FATAL_ERROR "runtime/kelolib.h: ${routine} returns ${result}, which the checking build cannot wrap")
    endif()
    set(names "")
    set(variadic 0)
    if(NOT parameters STREQUAL "void")
      string(REPLACE "," ";" parameter_list "${parameters}")
      foreach(parameter IN LISTS parameter_list)
        string(STRIP "${parameter}" parameter)
        if(parameter STREQUAL "...")
          set(variadic 1)
        else()
          string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)(\\[\\])?$" parameter_name "${parameter}")
          list(APPEND names ${CMAKE_MATCH_1})
        endif()
      endforeach()
    endif()
    list(JOIN names ", " names)
    string(APPEND rows "KELOLIB_ROUTINE(${id}, ${routine}, ${result}, (${parameters}), (${names}), ${variadic})\n")
    math(EXPR id "${id} + 1")
  endforeach()
  set(KELOLIB_ROUTINE_LIST ${PROJECT_BINARY_DIR}/kelolib_routines.h)
  file(CONFIGURE OUTPUT ${KELOLIB_ROUTINE_LIST} CONTENT "/* Made by cmake/PublicNames.cmake from runtime/kelolib.h: every routine,
 * as KELOLIB_ROUTINE(id, name, result, (parameters), (names), variadic). */
${rows}")
  set(KELOLIB_TABLE "")
  foreach(object IN LISTS objects)
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[[;]" name "${object}")
    list(APPEND KELOLIB_TABLE ${CMAKE_MATCH_1})
  endforeach()
  if(NOT KELOLIB_ROUTINES OR NOT KELOLIB_TABLE)
    message(FATAL_ERROR "cmake/PublicNames.cmake reads no routine or no table entry from runtime/kelolib.h")
  endif()

  # An anonymous version: the names stay unversioned, as the symbols file of
  # libkelolib1 lists them (@Base).
  set(KELOLIB_VERSION_SCRIPT ${PROJECT_BINARY_DIR}/kelolib.map)
  list(JOIN KELOLIB_ROUTINES ";\n    " routines)
  list(JOIN KELOLIB_TABLE ";\n    " table)
  file(CONFIGURE OUTPUT ${KELOLIB_VERSION_SCRIPT} CONTENT "{
  global:
    ${routines};
    ${table};
  local: *;
};
")
  set(KELOLIB_ROUTINES ${KELOLIB_ROUTINES} PARENT_SCOPE)
  set(KELOLIB_TABLE ${KELOLIB_TABLE} PARENT_SCOPE)
  set(KELOLIB_VERSION_SCRIPT ${KELOLIB_VERSION_SCRIPT} PARENT_SCOPE)
  set(KELOLIB_ROUTINE_LIST ${KELOLIB_ROUTINE_LIST} PARENT_SCOPE)
endfunction()
kelolib_read_public_names()
