# The static executable embeds its C and C++ runtime. The release's takes that runtime, handed in
# as IFREPORT_SYSROOT, from the target's own Debian packages of the release that
# packaging/environment/targets.txt names, at the versions the archive serves today
# (packaging/environment/fetch_sysroot.sh), and never from the compiler's neighbourhood: a cross
# compiler's copy of the C library is a snapshot that the archive does not update, and a native
# one is only as current as the build machine.
#
# The compiler keeps only its own internal headers (stddef.h, the intrinsics); every other header,
# start file and library comes from the sysroot. The linker writes ifreport.map in the build
# folder, from which the release's SBOM names what went into the executable, and the build folder's
# "sysroot" file names the sysroot it came from.
set(IFREPORT_SYSROOT "" CACHE PATH "The unpacked Debian sysroot to link the static executable against")
# Without a sysroot the static executable links against the compiler's own C and C++ runtime,
# as a distribution's build (Buildroot, Yocto, OpenWrt's SDK, Alpine's abuild, Nix) expects of a
# project's static option: whatever C library that toolchain has, glibc or musl.
if(NOT IFREPORT_SYSROOT)
  include(${CMAKE_CURRENT_LIST_DIR}/ToolchainStaticRuntime.cmake)
  return()
endif()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE ifreport_triplet
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch OUTPUT_VARIABLE ifreport_multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE ifreport_compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "^[0-9]+" ifreport_gcc_major ${CMAKE_CXX_COMPILER_VERSION})

set(ifreport_sysroot_folder ${IFREPORT_SYSROOT})
set(ifreport_sysroot ${ifreport_sysroot_folder}/root)
set(ifreport_gcc_libraries ${ifreport_sysroot}/usr/lib/gcc/${ifreport_triplet}/${ifreport_gcc_major})
foreach(needed IN ITEMS ${ifreport_sysroot}/usr/lib/${ifreport_multiarch}/libc.a
                        ${ifreport_gcc_libraries}/libstdc++.a)
  if(NOT EXISTS ${needed})
    message(FATAL_ERROR "The sysroot ${ifreport_sysroot} has no ${needed}")
  endif()
endforeach()
file(WRITE ${CMAKE_BINARY_DIR}/sysroot "${ifreport_sysroot_folder}\n")

set(ifreport_cxx_headers ${ifreport_sysroot}/usr/include/c++/${ifreport_gcc_major})
add_compile_options(
  --sysroot=${ifreport_sysroot}
  -nostdinc
  "SHELL:-isystem ${ifreport_cxx_headers}"
  "SHELL:-isystem ${ifreport_sysroot}/usr/include/${ifreport_multiarch}/c++/${ifreport_gcc_major}"
  "SHELL:-isystem ${ifreport_cxx_headers}/backward"
  "SHELL:-isystem ${ifreport_compiler_include}"
  "SHELL:-isystem ${ifreport_sysroot}/usr/include/${ifreport_multiarch}"
  "SHELL:-isystem ${ifreport_sysroot}/usr/include"
  # The headers' paths in the debugging information, and so in the build ID, are those of an
  # installed system, wherever the sysroot is kept.
  -ffile-prefix-map=${ifreport_sysroot}=)
add_link_options(
  --sysroot=${ifreport_sysroot}
  -B${ifreport_gcc_libraries}/
  -B${ifreport_sysroot}/usr/lib/${ifreport_multiarch}/
  -L${ifreport_gcc_libraries}
  -L${ifreport_sysroot}/usr/lib/${ifreport_multiarch})

# A static position-independent executable starts from glibc's self-relocating rcrt1.o, which
# Debian's libc6-dev ships only where glibc was built for it (amd64, arm64, i386, s390x and
# riscv64, but not armhf, armel, ppc64el, mipsel or mips64el). Where it is, the kernel loads the
# executable at a random address on every run.
option(IFREPORT_STATIC_PIE
       "Link the static executable position-independent where the sysroot's glibc can (rcrt1.o)" ON)
set(ifreport_static_pie OFF)
if(IFREPORT_STATIC_PIE AND EXISTS ${ifreport_sysroot}/usr/lib/${ifreport_multiarch}/rcrt1.o)
  set(ifreport_static_pie ON)
  add_compile_options(-fPIE)
  set(ifreport_static_kind "position-independent (static PIE)")
elseif(IFREPORT_STATIC_PIE)
  set(ifreport_static_kind "position-dependent: the sysroot's glibc has no rcrt1.o")
else()
  set(ifreport_static_kind "position-dependent: IFREPORT_STATIC_PIE is off")
endif()
message(STATUS "The static executable is ${ifreport_static_kind}")
# Read by the release's build, which prints what it made for each architecture.
file(WRITE ${CMAKE_BINARY_DIR}/static-kind "${ifreport_static_kind}\n")
