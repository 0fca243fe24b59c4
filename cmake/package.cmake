# Builds the project from SOURCE in BUILD with OPTIONS, installed into /usr,
# and makes its packages there with cpack; with UNPACK_INTO, unpacks the
# Debian package into that folder as well.
#
# cmake -DSOURCE=... -DBUILD=... [-DOPTIONS=a;b] [-DUNPACK_INTO=...] -P package.cmake
cmake_minimum_required(VERSION 3.25)
# A packaged program is linked dynamically and with a read-only relocation
# table, as Debian's are, even where the cross toolchain links statically for
# qemu-user's sake.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja -DCMAKE_BUILD_TYPE=Release
                        -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_EXE_LINKER_FLAGS=-Wl,-z,relro ${OPTIONS}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G "TGZ;DEB" WORKING_DIRECTORY ${BUILD} COMMAND_ERROR_IS_FATAL ANY)
if(UNPACK_INTO)
  file(GLOB package ${BUILD}/kelolib_*.deb)
  file(REMOVE_RECURSE ${UNPACK_INTO})
  execute_process(COMMAND dpkg-deb -x ${package} ${UNPACK_INTO} COMMAND_ERROR_IS_FATAL ANY)
endif()
