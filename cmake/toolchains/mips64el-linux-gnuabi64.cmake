# mips64el-linux-gnuabi64, run under qemu-mips64el.
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(cross_emulator qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
