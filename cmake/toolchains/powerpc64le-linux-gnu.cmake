# Cross build for ppc64le with Debian's g++-powerpc64le-linux-gnu.
set(ifreport_cross_triplet powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(ifreport_cross_qemu qemu-ppc64le-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
