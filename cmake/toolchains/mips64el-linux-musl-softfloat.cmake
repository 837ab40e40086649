# Static build for 64-bit little-endian MIPS (n64, MIPS64r2): soft float, so that it runs on
# kernels without FP support too, against the musl and LLVM runtime that
# packaging/environment/softfloat_runtime.sh builds (cmake/SoftFloatRuntime.cmake).
set(ifreport_softfloat_arch mips64el)
set(ifreport_softfloat_flags "-march=mips64r2 -mabi=64")
set(CMAKE_SYSTEM_PROCESSOR mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/musl-softfloat.cmake)
