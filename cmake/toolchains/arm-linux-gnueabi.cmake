# Cross build for armel (ARMv5TE, soft float) with Debian's g++-arm-linux-gnueabi.
set(ifreport_cross_triplet arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(ifreport_cross_qemu qemu-arm-static)
# The suite runs on an ARMv5 core (the ARM926EJ-S of the older routers and boards, the qemu column
# of targets.txt), not on QEMU's default, a newer core that would take ARMv6 and VFP instructions
# as well.
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
