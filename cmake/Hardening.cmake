# Compiles and links as Debian's dpkg-buildflags does with hardening=+all, for every build that
# is not a sanitizer or fuzz build (those bring their own instrumentation, which these flags would
# only blur).
#
# Which flags a target takes is asked of the compiler rather than listed per processor: the
# control-flow protection is -fcf-protection on x86 and -mbranch-protection=standard on arm64, and
# each is an error for every other target, so a flag joins the build only where the compiler
# accepts it.
option(IFREPORT_HARDEN "Build with the distribution's hardening flags" ON)

if(IFREPORT_HARDEN AND NOT IFREPORT_SANITIZE AND NOT IFREPORT_FUZZ)
  include(CheckCXXCompilerFlag)
  include(CheckLinkerFlag)

  # clang only warns about a flag that its target ignores, so the check treats warnings as errors.
  set(CMAKE_REQUIRED_FLAGS -Werror)
  set(ifreport_hardening_flags -fstack-protector-strong -fstack-clash-protection -fcf-protection
                               -mbranch-protection=standard)
  foreach(flag IN LISTS ifreport_hardening_flags)
    string(MAKE_C_IDENTIFIER "IFREPORT_CXX_ACCEPTS${flag}" accepted)
    check_cxx_compiler_flag(${flag} ${accepted})
    if(${accepted})
      add_compile_options(${flag})
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)
  add_compile_options(-Wformat -Werror=format-security)
  # Fortification only works where the compiler optimises.
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)

  # Debian's MIPS toolchains still mark the stack executable by default, for the trampolines of
  # the FPU emulator of kernels before 4.8; no kernel we run on needs one, so every target's
  # stack is marked non-executable.
  foreach(flag IN ITEMS -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
    string(MAKE_C_IDENTIFIER "IFREPORT_LINKER_ACCEPTS${flag}" accepted)
    check_linker_flag(CXX ${flag} ${accepted})
    if(${accepted})
      add_link_options(${flag})
    endif()
  endforeach()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" AND IFREPORT_CXX_ACCEPTS_fcf_protection AND NOT IFREPORT_MUSL)
    # All of our code is built for indirect-branch tracking and shadow stacks, but Debian 12's
    # glibc start files (Scrt1.o, crti.o, crtn.o) carry no such marking, so the linker would
    # otherwise drop it from the executable and the loader could never turn the protection on.
    # Those start files are plain call-and-return code, which a shadow stack does not disturb.
    # (musl enables neither, and these are GNU ld's names, which lld does not take.)
    add_link_options(-Wl,-z,ibt -Wl,-z,shstk)
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
endif()
