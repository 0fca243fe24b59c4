# mips-linux-gnu, run under qemu-mips.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(cross_emulator qemu-mips)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
