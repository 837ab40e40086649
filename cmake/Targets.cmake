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

# Sets OUT to the first group of CAPTURE in the line of TABLE (a file beside targets.txt) that
# LINE finds; fails with MISSING where there is none.
function(ifreport_table_value table line capture missing out)
  file(STRINGS ${ifreport_tables}/${table} lines REGEX "${line}")
  if(NOT lines MATCHES "${capture}")
    message(FATAL_ERROR "${missing}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Sets OUT to the architecture whose Debian cross compiler is of TRIPLET.
function(ifreport_target_of_triplet triplet out)
  ifreport_table_value(targets.txt "^[a-z0-9]+ +${triplet} " "^([a-z0-9]+) "
    "targets.txt has no architecture of the triplet ${triplet}" value)
  set(${out} ${value} PARENT_SCOPE)
endfunction()

# Sets OUT to the LLVM version of RELEASE's clang.
function(ifreport_llvm_version release out)
  ifreport_table_value(releases.txt "^release ${release} " "^release [a-z]+ [0-9]+ ([0-9]+) "
    "releases.txt names no LLVM version of ${release}" value)
  set(${out} ${value} PARENT_SCOPE)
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
  ifreport_target_field(${arch} musl triple)
  if(float STREQUAL "soft")
    list(APPEND flags -msoft-float)
  endif()
  # The Book E cores of 32-bit PowerPC's soft-float binary: why, in targets.sh's musl_flags.
  if(triple MATCHES "^powerpc-" AND float STREQUAL "soft")
    list(APPEND flags -D__NO_FPRS__ -Xclang -target-feature -Xclang +msync)
  endif()
  list(JOIN flags " " flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
