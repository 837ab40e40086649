#!/usr/bin/env bash
# Checks a static binary's ELF properties against its line of packaging/environment/targets.txt:
# its machine and byte order; no program interpreter and no shared library; an executable of the
# type its pie column says (a static PIE is DYN, else EXEC); a stack segment that is RW and not
# executable; stripped, with --stripped. Where the float column says soft: the soft-float ABI in
# its flags (ARM) or attributes (MIPS), and no floating-point instruction at all
# (tests/e2e/routers/floating_point.sh); where it says hard on ARM, some VFP instruction, found
# by the same count. Where the CPU baseline has a list of the instructions that some of its CPUs
# lack (MIPS32 release 1, 32-bit PowerPC: tests/e2e/routers/baseline_instructions.sh), none of
# them. Prints one line of what it found; exits non-zero, saying what is wrong, on the first
# property that is not as the table says.
#
# usage: tests/e2e/release/check_static_elf.sh [--stripped] ARCH BINARY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stripped=
if [ "${1:-}" = --stripped ]; then
  stripped=yes
  shift
fi
arch=$1
binary=$2
source "$here/../../../packaging/environment/targets.sh"
source "$here/stack_flags.sh"
fail() {
  echo "$binary: $*" >&2
  exit 1
}
machine=$(target_field "$arch" machine) || fail "$arch is not in packaging/environment/targets.txt"
order=$(target_field "$arch" order)
float=$(target_field "$arch" float)
kind=EXEC
[ "$(target_field "$arch" pie)" = no ] || kind=DYN

# Each listing is read whole into a variable: a grep that stopped at its match would end readelf
# with SIGPIPE.
header=$(readelf -hW "$binary") || fail "is not an ELF file"
segments=$(readelf -lW "$binary")
dynamic=$(readelf -dW "$binary")
grep -E "^ *Machine: +(.* )?$machine( |$)" <<< "$header" > /dev/null ||
  fail "is not built for $arch ($machine): $(grep -E '^ *Machine:' <<< "$header" | sed 's/^ *//')"
grep -E "^ *Data: .*$order endian" <<< "$header" > /dev/null || fail "is not $order-endian"
grep -E "^ *Type: +$kind " <<< "$header" > /dev/null ||
  fail "is not of type $kind: $(grep -E '^ *Type:' <<< "$header" | sed 's/^ *//')"
! grep -E '^ *INTERP ' <<< "$segments" > /dev/null || fail "asks for a program interpreter"
! grep -F '(NEEDED)' <<< "$dynamic" > /dev/null || fail "needs shared libraries"
stack=$(stack_flags "$binary")
[ "$stack" = RW ] || fail "its stack segment is $stack, not RW: without RW the kernel of many targets makes the stack executable"
if [ -n "$stripped" ]; then
  ! readelf -SW "$binary" | grep -F '.symtab' > /dev/null || fail "is not stripped"
fi
found="$machine, $order-endian, $kind, static, stack RW${stripped:+, stripped}"
if [ "$float" = soft ]; then
  case "$machine" in
    ARM)
      grep -E '^ *Flags: .*soft-float ABI' <<< "$header" > /dev/null || fail "is not of the soft-float ABI"
      counted=$(bash "$here/../routers/floating_point.sh" "$binary")
      [ "$(head -n 1 <<< "$counted")" -eq 0 ] || fail "holds VFP instructions: $counted"
      found+=", soft-float ABI, no VFP instruction"
      ;;
    MIPS)
      readelf -A "$binary" | grep -E 'FP ABI: *Soft float' > /dev/null || fail "is not soft float"
      counted=$(bash "$here/../routers/floating_point.sh" "$binary")
      [ "$(head -n 1 <<< "$counted")" -eq 0 ] || fail "holds floating-point instructions: $counted"
      found+=", soft float, no floating-point instruction"
      ;;
    PowerPC)
      # clang records no float ABI in a PowerPC object: the count is the whole check.
      counted=$(bash "$here/../routers/floating_point.sh" "$binary")
      [ "$(head -n 1 <<< "$counted")" -eq 0 ] || fail "holds floating-point instructions: $counted"
      found+=", soft float, no floating-point instruction"
      ;;
    *) fail "no soft-float check is known for $machine" ;;
  esac
elif [ "$machine" = ARM ]; then
  # The witness that the count of the soft-float check finds what it looks for: a hard-float
  # binary holds VFP instructions (the MIPS count's witness is the routers stage's hard-float
  # .deb).
  counted=$(bash "$here/../routers/floating_point.sh" "$binary")
  [ "$(head -n 1 <<< "$counted")" -gt 0 ] || fail "is hard float, and the floating-point count finds no VFP instruction in it"
  found+=", $(head -n 1 <<< "$counted") VFP instructions"
fi
status=0
counted=$(bash "$here/../routers/baseline_instructions.sh" "$arch" "$binary" 2> /dev/null) || status=$?
case "$status" in
  0)
    [ "$(head -n 1 <<< "$counted")" -eq 0 ] ||
      fail "holds instructions that some CPUs of its baseline ($(target_field "$arch" cpu)) lack: $counted"
    found+=", no instruction beyond its baseline" ;;
  3) ;;
  *) fail "its instructions could not be counted" ;;
esac
echo "$found"
