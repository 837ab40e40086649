# Compiles and links as Debian's dpkg-buildflags does with hardening=+all, for every build that
# is not a sanitizer or fuzz build (those bring their own instrumentation, which these flags would
# only blur).
option(IFREPORT_HARDEN "Build with the distribution's hardening flags" ON)

if(IFREPORT_HARDEN AND NOT IFREPORT_SANITIZE AND NOT IFREPORT_FUZZ)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat
                      -Werror=format-security)
  # Fortification only works where the compiler optimises.
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    # All of our code is built for indirect-branch tracking and shadow stacks, but Debian 12's
    # glibc start files (Scrt1.o, crti.o, crtn.o) carry no such marking, so the linker would
    # otherwise drop it from the executable and the loader could never turn the protection on.
    # Those start files are plain call-and-return code, which a shadow stack does not disturb.
    add_link_options(-Wl,-z,ibt -Wl,-z,shstk)
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
