# Shared part of the cross toolchain files: Debian's cross compiler for one GNU triplet, the
# target's libraries under /usr/<triplet> (where Debian's cross packages put them), and the
# matching user-mode QEMU to run the built tests, on the CPU that the table of targets names where
# QEMU's default is newer than the target's baseline. Each file beside this one sets
# ifreport_cross_triplet, CMAKE_SYSTEM_PROCESSOR and ifreport_cross_qemu, then includes it.
include(${CMAKE_CURRENT_LIST_DIR}/../Targets.cmake)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${ifreport_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${ifreport_cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${ifreport_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without an emulator the build still works; only the tests cannot run here.
find_program(ifreport_cross_qemu_path ${ifreport_cross_qemu})
if(ifreport_cross_qemu_path)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ifreport_cross_qemu_path} -L /usr/${ifreport_cross_triplet})
  ifreport_target_of_triplet(${ifreport_cross_triplet} ifreport_cross_arch)
  ifreport_target_field(${ifreport_cross_arch} qemu ifreport_cross_qemu_cpu)
  if(NOT ifreport_cross_qemu_cpu STREQUAL "-")
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${ifreport_cross_qemu_cpu})
  endif()
endif()
