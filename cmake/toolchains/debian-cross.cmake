# Shared part of the cross toolchain files: Debian's cross compiler for one GNU triplet, the
# target's libraries under /usr/<triplet> (where Debian's cross packages put them), and the
# matching user-mode QEMU to run the built tests. Each file beside this one sets
# ifreport_cross_triplet, CMAKE_SYSTEM_PROCESSOR and ifreport_cross_qemu (and, where QEMU's
# default CPU is newer than the target's baseline, ifreport_cross_qemu_cpu), then includes it.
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
  if(ifreport_cross_qemu_cpu)
    list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${ifreport_cross_qemu_cpu})
  endif()
endif()
