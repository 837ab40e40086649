# Cross build for riscv64 with Debian's g++-riscv64-linux-gnu.
set(ifreport_cross_triplet riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(ifreport_cross_qemu qemu-riscv64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
