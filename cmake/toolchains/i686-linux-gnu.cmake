# Cross build for i686 with Debian's g++-i686-linux-gnu.
set(ifreport_cross_triplet i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ifreport_cross_qemu qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
