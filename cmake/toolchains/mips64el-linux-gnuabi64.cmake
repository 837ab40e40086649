# Cross build for mips64el (64-bit little-endian MIPS, n64) with Debian's
# g++-mips64el-linux-gnuabi64.
set(ifreport_cross_triplet mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64el)
set(ifreport_cross_qemu qemu-mips64el-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
