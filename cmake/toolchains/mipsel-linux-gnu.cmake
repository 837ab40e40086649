# Cross build for mipsel (32-bit little-endian MIPS) with Debian's g++-mipsel-linux-gnu.
set(ifreport_cross_triplet mipsel-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(ifreport_cross_qemu qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
