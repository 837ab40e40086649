# Static build against the musl and LLVM runtime that packaging/environment/musl_runtime.sh builds
# (cmake/MuslRuntime.cmake), for IFREPORT_TARGET_ARCH, an architecture of
# packaging/environment/targets.txt: its LLVM triple, CPU baseline and float ABI come from there,
# and the clang and lld are those of the Debian release whose sources build its runtime (its
# runtime column's release), which packaging/environment/static_build.sh runs the build in. Every
# header, start file and library comes from the runtime's sysroot, which is only there once the
# project is configured, so the compiler checks compile without linking.
include(${CMAKE_CURRENT_LIST_DIR}/../Targets.cmake)
if(NOT IFREPORT_TARGET_ARCH)
  message(FATAL_ERROR "IFREPORT_TARGET_ARCH names no architecture of targets.txt to build for")
endif()
# The checks' projects read this file again, and see the architecture only so.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IFREPORT_TARGET_ARCH)
ifreport_target_field(${IFREPORT_TARGET_ARCH} runtime ifreport_runtime)
string(REGEX REPLACE "^[a-z]+:" "" ifreport_runtime_release ${ifreport_runtime})
ifreport_llvm_version(${ifreport_runtime_release} ifreport_llvm_version)
ifreport_target_field(${IFREPORT_TARGET_ARCH} musl ifreport_musl_triple)
ifreport_musl_flags(${IFREPORT_TARGET_ARCH} ifreport_musl_flags)
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${ifreport_musl_triple})
set(CMAKE_C_COMPILER clang-${ifreport_llvm_version})
set(CMAKE_CXX_COMPILER clang++-${ifreport_llvm_version})
set(CMAKE_C_COMPILER_TARGET ${ifreport_musl_triple})
set(CMAKE_CXX_COMPILER_TARGET ${ifreport_musl_triple})
set(CMAKE_CXX_FLAGS_INIT "${ifreport_musl_flags}")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_AR /usr/lib/llvm-${ifreport_llvm_version}/bin/llvm-ar)
set(CMAKE_RANLIB /usr/lib/llvm-${ifreport_llvm_version}/bin/llvm-ranlib)
set(IFREPORT_MUSL ON)
