# Cross build for armel (ARMv5TE, soft float) with Debian's g++-arm-linux-gnueabi.
set(ifreport_cross_triplet arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(ifreport_cross_qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
