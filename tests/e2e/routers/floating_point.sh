#!/usr/bin/env bash
# Counts the floating-point instructions in a MIPS or ARM binary, as GNU objdump disassembles it.
# MIPS: those with a floating-point register operand ($f0 to $f31, the coprocessor 1 loads,
# stores, moves and arithmetic), the moves to and from its control registers and its branches.
# ARM: every VFP and NEON instruction (the v mnemonics of unified syntax, and the f ones of the
# older VFP syntax), and any coprocessor instruction on the VFP's coprocessors 10 and 11. A
# kernel without FP support, or a core without an FPU, kills a program at the first of them,
# however rarely it runs.
#   floating_point.sh BINARY       prints the count, then the functions that hold them
set -euo pipefail
case "$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')" in
  *MIPS*) objdump=mipsel-linux-gnu-objdump ;;
  ARM) objdump=arm-linux-gnueabi-objdump ;;
  *) echo "floating_point.sh: $1 is neither MIPS nor ARM" >&2; exit 2 ;;
esac
"$objdump" -d "$1" | awk -F '\t' '
  /^[0-9a-f]+ <.*>:$/ { function_name = $0; sub(/^[0-9a-f]+ /, "", function_name) }
  NF >= 3 {
    mnemonic = $3; sub(/[ .].*$/, "", mnemonic)
    mips = $4 ~ /\$f[0-9]/ || mnemonic ~ /^(cfc1|ctc1|bc1[a-z]*)$/
    arm = mnemonic ~ /^v[a-z]/ || mnemonic ~ /^f(ld|st|mrx|mxr|mrs|msr|mstat|cpy|abs|neg|sqrt|add|sub|mul|nmul|div|mac|nmac|msc|nmsc|cmp|si|ui|to)/ ||
      (mnemonic ~ /^(cdp|ldc|stc|mcr|mrc|mcrr|mrrc)/ && $4 ~ /^(p?1[01]|cp1[01]),/)
    if (mips || arm) { count++; where[function_name]++ }
  }
  END {
    print count + 0
    for (f in where) print where[f], f
  }'
