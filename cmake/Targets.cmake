# Reads the tables of packaging/environment/targets.txt and releases.txt, where the facts of every
# target and release are written, for CMake.
set(ifreport_tables ${CMAKE_CURRENT_LIST_DIR}/../packaging/environment)

# Sets OUT to COLUMN of ARCH's line of targets.txt; fails for an architecture of no line.
function(ifreport_target_field arch column out)
  # The names of the columns are the table's own heading, its line "# arch triplet ...".
  file(STRINGS ${ifreport_tables}/targets.txt heading REGEX "^# arch ")
  string(REGEX REPLACE "^# " "" heading "${heading}")
  string(REGEX REPLACE " +" ";" columns "${heading}")
  list(FIND columns ${column} index)
  file(STRINGS ${ifreport_tables}/targets.txt lines REGEX "^${arch} ")
  if(index LESS 0 OR NOT lines)
    message(FATAL_ERROR "targets.txt has no ${column} of ${arch}")
  endif()
  string(REGEX REPLACE " +" ";" fields "${lines}")
  list(GET fields ${index} value)
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Sets OUT to the LLVM version of RELEASE's clang.
function(ifreport_llvm_version release out)
  file(STRINGS ${ifreport_tables}/releases.txt lines REGEX "^release ${release} ")
  if(NOT lines MATCHES "^release [a-z]+ [0-9]+ ([0-9]+) ")
    message(FATAL_ERROR "releases.txt names no LLVM version of ${release}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Sets OUT to clang's flags, beside --target, of a build of ARCH against a musl runtime: its CPU
# baseline, and soft float where the float column says so (as targets.sh's musl_flags).
function(ifreport_musl_flags arch out)
  ifreport_target_field(${arch} cpu cpu)
  ifreport_target_field(${arch} float float)
  set(flags "")
  if(NOT cpu STREQUAL "-")
    list(APPEND flags -march=${cpu})
  endif()
  if(float STREQUAL "soft")
    list(APPEND flags -msoft-float)
  endif()
  list(JOIN flags " " flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
