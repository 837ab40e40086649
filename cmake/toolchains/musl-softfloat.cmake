# Shared part of the soft-float toolchain files: Debian's clang and lld for the target that the
# file beside this one names. Every header, start file and library comes from the runtime's
# sysroot, which is only there once the project is configured, so the compiler checks compile
# without linking.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${ifreport_softfloat_target})
set(CMAKE_CXX_COMPILER_TARGET ${ifreport_softfloat_target})
set(CMAKE_CXX_FLAGS_INIT "-march=mips32r2 -msoft-float")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_AR /usr/lib/llvm-14/bin/llvm-ar)
set(CMAKE_RANLIB /usr/lib/llvm-14/bin/llvm-ranlib)
set(IFREPORT_SOFTFLOAT ON)
