# Configures the project from SOURCE in BUILD with OPTIONS and builds it; with
# PREFIX, installs it there too, replacing what was there.
#
# cmake -DSOURCE=... -DBUILD=... [-DOPTIONS=a;b] [-DPREFIX=...] -P build_project.cmake
cmake_minimum_required(VERSION 3.25)
if(PREFIX)
  file(REMOVE_RECURSE ${PREFIX})
  list(APPEND OPTIONS -DCMAKE_INSTALL_PREFIX=${PREFIX})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja -DBUILD_TESTING=OFF ${OPTIONS}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} COMMAND_ERROR_IS_FATAL ANY)
if(PREFIX)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} COMMAND_ERROR_IS_FATAL ANY)
endif()
