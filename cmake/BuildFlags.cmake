# The settings every target of this project is built with, in one place.
# Both are linked through $<BUILD_INTERFACE:...>, so they never become part
# of the installed package.

# Language standards and warnings, for everything: the library, the program,
# the tests, the fuzz targets and the benchmarks.
add_library(kelolib_build_flags INTERFACE)
target_compile_features(kelolib_build_flags INTERFACE c_std_11 cxx_std_17)
target_compile_options(kelolib_build_flags INTERFACE $<$<COMPILE_LANGUAGE:C,CXX>:-Wall -Wextra -pedantic>)
if(KELOLIB_SANITIZE)
  # Any finding ends the process: a test cannot pass over one.
  target_compile_options(kelolib_build_flags INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(kelolib_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# For code that C programs link with the plain C compiler driver: nothing in
# it may need the C++ run-time library, and nothing unused stays a dependency.
add_library(kelolib_no_cxx_runtime INTERFACE)
target_compile_options(kelolib_no_cxx_runtime INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
target_link_options(kelolib_no_cxx_runtime INTERFACE LINKER:--as-needed)

# A C program linked with the library exactly as a C user's program is: by the
# C compiler driver, with no C++ run-time library added behind its back (CMake
# would add the C++ implicit libraries because the library's sources are C++).
set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "")
set(CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "")
function(kelolib_add_c_program name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE kelolib::kelolib kelolib_build_flags kelolib_no_cxx_runtime)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
endfunction()
