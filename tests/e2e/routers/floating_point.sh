#!/usr/bin/env bash
# Counts the floating-point instructions in a MIPS, ARM or 32-bit PowerPC binary, as GNU objdump
# disassembles it. MIPS: those with a floating-point register operand ($f0 to $f31, the
# coprocessor 1 loads, stores, moves and arithmetic), the moves to and from its control registers
# and its branches. ARM: every VFP and NEON instruction (the v mnemonics of unified syntax, and
# the f ones of the older VFP syntax), and any coprocessor instruction on the VFP's coprocessors
# 10 and 11. PowerPC: every instruction of the classic FPU (the f mnemonics, the loads and stores
# of its registers, the moves of its status register) and the floating-point ones of the
# e500's SPE (efs, efd, evfs; musl's setjmp and longjmp keep its other registers' upper halves
# with evldd and evstdd only where the kernel says the CPU has SPE). A kernel without FP support, or a core without an FPU, kills a program at the first of
# them, however rarely it runs.
#   floating_point.sh BINARY       prints the count, then the functions that hold them
set -euo pipefail
case "$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')" in
  *MIPS*) family=mips objdump=mipsel-linux-gnu-objdump ;;
  ARM) family=arm objdump=arm-linux-gnueabi-objdump ;;
  PowerPC) family=powerpc objdump=powerpc-linux-gnu-objdump ;;
  *) echo "floating_point.sh: $1 is neither MIPS, ARM nor 32-bit PowerPC" >&2; exit 2 ;;
esac
"$objdump" -d "$1" | awk -F '\t' -v family="$family" '
  /^[0-9a-f]+ <.*>:$/ { function_name = $0; sub(/^[0-9a-f]+ /, "", function_name) }
  NF >= 3 {
    mnemonic = $3; sub(/[ .].*$/, "", mnemonic)
    mips = family == "mips" && ($4 ~ /\$f[0-9]/ || mnemonic ~ /^(cfc1|ctc1|bc1[a-z]*)$/)
    arm = family == "arm" && (mnemonic ~ /^v[a-z]/ ||
      mnemonic ~ /^f(ld|st|mrx|mxr|mrs|msr|mstat|cpy|abs|neg|sqrt|add|sub|mul|nmul|div|mac|nmac|msc|nmsc|cmp|si|ui|to)/ ||
      (mnemonic ~ /^(cdp|ldc|stc|mcr|mrc|mcrr|mrrc)/ && $4 ~ /^(p?1[01]|cp1[01]),/))
    powerpc = family == "powerpc" && mnemonic ~ /^(f[a-z]|lf[sd]|stf[sdi]|mffs|mtfs|ef[sd]|evfs)/
    if (mips || arm || powerpc) { count++; where[function_name]++ }
  }
  END {
    print count + 0
    for (f in where) print where[f], f
  }'
