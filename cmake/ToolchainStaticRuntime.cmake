# The static executable against the compiler's own C and C++ runtime (cmake/StaticRuntime.cmake
# without IFREPORT_SYSROOT): the headers and libraries are the toolchain's, and no sysroot file
# is written, as there is no sysroot of the project's to name. It is a static PIE where the
# toolchain's C library has the self-relocating start of one (rcrt1.o, in glibc and in musl).
option(IFREPORT_STATIC_PIE
       "Link the static executable position-independent where the toolchain's C library can (rcrt1.o)" ON)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_ARG1} -print-file-name=rcrt1.o
                OUTPUT_VARIABLE ifreport_toolchain_rcrt1 OUTPUT_STRIP_TRAILING_WHITESPACE)
set(ifreport_static_pie OFF)
if(IFREPORT_STATIC_PIE AND IS_ABSOLUTE "${ifreport_toolchain_rcrt1}" AND EXISTS "${ifreport_toolchain_rcrt1}")
  set(ifreport_static_pie ON)
  add_compile_options(-fPIE)
  set(ifreport_static_kind "position-independent (static PIE)")
elseif(IFREPORT_STATIC_PIE)
  set(ifreport_static_kind "position-dependent: the toolchain's C library has no rcrt1.o")
else()
  set(ifreport_static_kind "position-dependent: IFREPORT_STATIC_PIE is off")
endif()
message(STATUS "The static executable links against the compiler's own C and C++ runtime "
               "(no IFREPORT_SYSROOT), and is ${ifreport_static_kind}")
file(WRITE ${CMAKE_BINARY_DIR}/static-kind "${ifreport_static_kind}\n")
file(REMOVE ${CMAKE_BINARY_DIR}/sysroot)
