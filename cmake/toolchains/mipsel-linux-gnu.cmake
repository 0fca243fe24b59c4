# mipsel-linux-gnu, run under qemu-mipsel.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(cross_emulator qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
