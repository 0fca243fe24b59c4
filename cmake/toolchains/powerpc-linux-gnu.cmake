# powerpc-linux-gnu, run under qemu-ppc.
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(cross_emulator qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
