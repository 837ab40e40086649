# Shared part of the soft-float toolchain files: the clang and lld of the Debian release whose
# sources packaging/environment/targets.txt builds the target's runtime from (musl:RELEASE), for
# the target that the file beside this one names; they are those of that release's build root,
# where packaging/environment/static_build.sh runs the build. Every header, start file and library
# comes from the runtime's sysroot, which is only there once the project is configured, so the
# compiler checks compile without linking.
include(${CMAKE_CURRENT_LIST_DIR}/../Targets.cmake)
ifreport_target_field(${ifreport_softfloat_arch} runtime ifreport_runtime)
string(REGEX REPLACE "^musl:" "" ifreport_runtime_release ${ifreport_runtime})
ifreport_llvm_version(${ifreport_runtime_release} ifreport_llvm_version)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang-${ifreport_llvm_version})
set(CMAKE_CXX_COMPILER clang++-${ifreport_llvm_version})
set(CMAKE_C_COMPILER_TARGET ${ifreport_softfloat_arch}-linux-musl)
set(CMAKE_CXX_COMPILER_TARGET ${ifreport_softfloat_arch}-linux-musl)
set(CMAKE_CXX_FLAGS_INIT "${ifreport_softfloat_flags} -msoft-float")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_AR /usr/lib/llvm-${ifreport_llvm_version}/bin/llvm-ar)
set(CMAKE_RANLIB /usr/lib/llvm-${ifreport_llvm_version}/bin/llvm-ranlib)
set(IFREPORT_SOFTFLOAT ON)
