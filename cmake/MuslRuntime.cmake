# The static executable against musl and LLVM's runtimes (musl, compiler-rt's builtins, libunwind,
# libc++abi and libc++), which packaging/environment/musl_runtime.sh builds from the release's
# source packages, with the CPU baseline and float ABI that the toolchain file (cmake/toolchains/
# musl.cmake) takes from the table: where that is soft float, everything in the executable is
# compiled so, its runtime too. As with cmake/StaticRuntime.cmake, the compiler keeps only its own
# internal headers, the linker writes ifreport.map, and the build folder's "sysroot" file names
# the runtime's folder. The runtime is handed in as IFREPORT_SYSROOT: configuring builds nothing.
set(IFREPORT_SYSROOT "" CACHE PATH "The musl runtime's folder to link the static executable against")
if(NOT IFREPORT_SYSROOT OR NOT EXISTS ${IFREPORT_SYSROOT}/root/usr/lib/libc.a)
  message(FATAL_ERROR "IFREPORT_SYSROOT names no musl runtime of ${IFREPORT_TARGET_ARCH}: "
                      "packaging/environment/static_build.sh ${IFREPORT_TARGET_ARCH} (as root) builds one "
                      "and this preset against it")
endif()
set(ifreport_sysroot_folder ${IFREPORT_SYSROOT})
# The runtime was compiled with the flags that musl_runtime.sh derived from the table, the
# executable with those that the toolchain file derived from it: they must be the same.
if(EXISTS ${IFREPORT_SYSROOT}/flags)
  file(STRINGS ${IFREPORT_SYSROOT}/flags ifreport_runtime_flags)
  if(NOT "${ifreport_runtime_flags}" STREQUAL "${ifreport_musl_flags}")
    message(FATAL_ERROR "the musl runtime ${IFREPORT_SYSROOT} was built with the flags "
                        "\"${ifreport_runtime_flags}\", and this build's are \"${ifreport_musl_flags}\"")
  endif()
endif()
set(ifreport_sysroot ${ifreport_sysroot_folder}/root)
file(WRITE ${CMAKE_BINARY_DIR}/sysroot "${ifreport_sysroot_folder}\n")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                OUTPUT_VARIABLE ifreport_compiler_resources OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)

add_compile_options(
  --sysroot=${ifreport_sysroot}
  -nostdinc
  -nostdinc++
  "SHELL:-isystem ${ifreport_sysroot}/usr/include/c++/v1"
  "SHELL:-isystem ${ifreport_compiler_resources}/include"
  "SHELL:-isystem ${ifreport_sysroot}/usr/include"
  -ffile-prefix-map=${ifreport_sysroot}=)

# musl's rcrt1.o relocates the executable itself on every architecture, so the static executable is
# position-independent unless IFREPORT_STATIC_PIE is off, and the kernel loads it at a random
# address on every run.
option(IFREPORT_STATIC_PIE "Link the static executable position-independent (musl's rcrt1.o)" ON)
set(ifreport_static_pie ${IFREPORT_STATIC_PIE})
if(ifreport_static_pie)
  set(ifreport_start_file ${ifreport_sysroot}/usr/lib/rcrt1.o)
  add_compile_options(-fPIE)
  set(ifreport_static_kind "position-independent (static PIE)")
else()
  set(ifreport_start_file ${ifreport_sysroot}/usr/lib/crt1.o)
  set(ifreport_static_kind "position-dependent: IFREPORT_STATIC_PIE is off")
endif()
# Every executable is static, as there is no shared runtime: the start files before its objects
# and the libraries after them, in the order a static link of musl needs. lld links, since
# Debian's binutils for big-endian MIPS come only with its cross compiler.
add_link_options(-fuse-ld=lld -nostdlib -L${ifreport_sysroot}/usr/lib ${ifreport_start_file} ${ifreport_sysroot}/usr/lib/crti.o)
set(CMAKE_CXX_STANDARD_LIBRARIES
    "-Wl,--start-group ${ifreport_sysroot}/usr/lib/libc++.a ${ifreport_sysroot}/usr/lib/libc++abi.a \
${ifreport_sysroot}/usr/lib/libunwind.a ${ifreport_sysroot}/usr/lib/libc.a \
${ifreport_sysroot}/usr/lib/libclang_rt.builtins.a -Wl,--end-group ${ifreport_sysroot}/usr/lib/crtn.o")

message(STATUS "The static executable is ${ifreport_static_kind}")
file(WRITE ${CMAKE_BINARY_DIR}/static-kind "${ifreport_static_kind}\n")
