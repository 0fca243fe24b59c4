# riscv64-linux-gnu, run under qemu-riscv64.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(cross_emulator qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
