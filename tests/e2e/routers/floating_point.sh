#!/usr/bin/env bash
# Counts the floating-point instructions in a MIPS binary, as GNU objdump disassembles it: those
# with a floating-point register operand ($f0 to $f31, the coprocessor 1 loads, stores, moves
# and arithmetic), the moves to and from its control registers and its branches. A kernel
# without FP support kills a program at the first of them, however rarely it runs.
#   floating_point.sh BINARY       prints the count, then the functions that hold them
set -euo pipefail
objdump=${OBJDUMP:-mipsel-linux-gnu-objdump}
"$objdump" -d "$1" | awk -F '\t' '
  /^[0-9a-f]+ <.*>:$/ { function_name = $0; sub(/^[0-9a-f]+ /, "", function_name) }
  NF >= 3 && ($4 ~ /\$f[0-9]/ || $3 ~ /^(cfc1|ctc1|bc1[a-z]*)$/) { count++; where[function_name]++ }
  END {
    print count + 0
    for (f in where) print where[f], f
  }'
