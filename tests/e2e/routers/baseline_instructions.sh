#!/usr/bin/env bash
# Counts the instructions in BINARY that a CPU of ARCH's baseline (its line of
# packaging/environment/targets.txt) lacks, as GNU objdump disassembles it: where the baseline is
# MIPS32 release 1 (cpu mips32, the cores of the bcm47xx and bcm63xx routers), those of
# release 2 (the bit-field, sign-extension, byte-swap and rotate ones, the interrupt and hazard
# ones and the FPU's high-half moves); for 32-bit PowerPC, what the e500 and the 464 do not both
# take (lwsync, an illegal instruction on the e500, and isel, which the 464 lacks). rdhwr stays:
# the kernel emulates it on release 1 cores for the thread pointer, which musl reads so.
#   baseline_instructions.sh ARCH BINARY   prints the count, then the functions that hold them;
#                                          exits 3 for an architecture of no such list
set -euo pipefail
source "$(dirname "$0")/../../../packaging/environment/targets.sh"
arch=$1
binary=$2
case "$(target_field "$arch" machine) $(target_field "$arch" cpu)" in
  "MIPS mips32") objdump=mipsel-linux-gnu-objdump lacking='^(ext|ins|seb|seh|wsbh|rotr|rotrv|di|ei|rdpgpr|wrpgpr|synci|mfhc1|mthc1|jalr\.hb|jr\.hb)$' ;;
  "PowerPC "*) objdump=powerpc-linux-gnu-objdump lacking='^(lwsync|isel[a-z]*)$' ;;
  *) echo "baseline_instructions.sh: no list of instructions beyond the baseline of $arch" >&2; exit 3 ;;
esac
"$objdump" -d "$binary" | awk -F '\t' -v lacking="$lacking" '
  /^[0-9a-f]+ <.*>:$/ { function_name = $0; sub(/^[0-9a-f]+ /, "", function_name) }
  NF >= 3 {
    mnemonic = $3; sub(/ .*$/, "", mnemonic)
    if (mnemonic ~ lacking) { count++; where[function_name]++ }
  }
  END {
    print count + 0
    for (f in where) print where[f], f
  }'
