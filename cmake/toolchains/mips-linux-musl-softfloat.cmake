# Static build for 32-bit big-endian MIPS routers (o32, MIPS32r2): soft float, against the musl
# and LLVM runtime that packaging/environment/softfloat_runtime.sh builds
# (cmake/SoftFloatRuntime.cmake).
set(ifreport_softfloat_arch mips)
set(ifreport_softfloat_flags "-march=mips32r2")
set(CMAKE_SYSTEM_PROCESSOR mips)
include(${CMAKE_CURRENT_LIST_DIR}/musl-softfloat.cmake)
