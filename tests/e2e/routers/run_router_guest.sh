#!/usr/bin/env bash
# Boots a router kernel of ARCH (router_kernel.sh) under QEMU, on Malta for MIPS and on the e500
# board for PowerPC, with BINARY as the only program: the initramfs holds it as /init and
# /dev/console, nothing else. It runs as the first process, so its report goes straight to the
# serial console, and its end panics the kernel, which says how it ended ("Attempted to kill
# init! exitcode=…": 0 for a clean exit, the signal otherwise, 4 being SIGILL).
#   run_router_guest.sh [--runtime FOLDER]... [--cpu CPU] ARCH KERNEL BINARY EXPECTED_EXIT [EXPECTED_REPORT]
# The console's report lines (from the first "Looking at iface: ") must equal EXPECTED_REPORT,
# or there must be none where it is not given. Each FOLDER of --runtime is laid into the
# initramfs as it is (a dynamic BINARY's loader and libraries, say: its .deb's runtime). The CPU
# is ARCH's of the guest column of packaging/environment/targets.txt (the oldest that its binary
# is built for), or the board's default where that says none, or CPU.
#
# With --links, the guest is the kernel guests' own (../kernel/guest_init.sh), with the router
# userland's BusyBox and ip (router_userland.sh, in USERLAND) and no modules, since the router
# kernel has every link kind built in: it makes one link of every kind and runs BINARY, whose
# report must equal EXPECTED_REPORT byte for byte; --describe prints the guest's `ip -d link` and
# `ip addr` before it.
#   run_router_guest.sh --links USERLAND [--describe] ARCH KERNEL BINARY EXPECTED_REPORT
# Needs qemu-system-mips (mips, mipsel and mips64) or qemu-system-ppc (powerpc), and root (mknod).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
userland=
describe=
runtimes=()
cpu=
while [ "$1" = --runtime ]; do
  runtimes+=("$2")
  shift 2
done
if [ "$1" = --cpu ]; then
  cpu=$2
  shift 2
fi
if [ "$1" = --links ]; then
  userland=$2
  shift 2
  if [ "$1" = --describe ]; then
    describe=ifreport.describe
    shift
  fi
  set -- "$1" "$2" "$3" 0 "$4"
fi
arch=$1
kernel=$2
binary=$3
expected_exit=$4
expected=${5:-/dev/null}
source "$here/../../../packaging/environment/targets.sh"
case "$arch" in
  mips | mipsel | mips64) qemu=(qemu-system-"$arch" -M malta -m 256) ;;
  powerpc) qemu=(qemu-system-ppc -M ppce500 -m 256) ;;
  *) echo "no router guest of $arch"; exit 1 ;;
esac
[ -n "$cpu" ] || cpu=$(target_named "$arch" guest) || true
[ -z "$cpu" ] || qemu+=(-cpu "$cpu")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/dev"
mknod "$work/root/dev/console" c 5 1
if [ -n "$userland" ]; then
  mkdir -p "$work/root/bin" "$work/root/iproute2" "$work/root/modules"
  cp "$userland/busybox" "$work/root/bin/busybox"
  cp "$userland/ip" "$work/root/iproute2/ip"
  cp "$binary" "$work/root/ifreport"
  cp "$here/../kernel/guest_init.sh" "$work/root/init"
  cp "$here/../kernel/guest_lib.sh" "$work/root/guest_lib.sh"
  : > "$work/root/modules/load-order"
else
  cp "$binary" "$work/root/init"
fi
for runtime in "${runtimes[@]}"; do
  cp -a "$runtime/." "$work/root/"
done
(cd "$work/root" && find . | /bin/busybox cpio -o -H newc 2> /dev/null) > "$work/initramfs.cpio"
timeout 300 "${qemu[@]}" -nographic -no-reboot -nic none -monitor none \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 $describe" \
  < /dev/null > "$work/console.log" 2>&1 || true
tr -d '\r' < "$work/console.log" > "$work/console.txt"
if [ -n "$userland" ]; then
  [ -z "$describe" ] || sed -n '/ifreport output begin/q;p' "$work/console.txt"
  status=$(sed -n 's/^==== ifreport status \(.*\) ====$/\1/p' "$work/console.txt")
  sed -n '/^==== ifreport output begin ====$/,/^==== ifreport output end ====$/p' "$work/console.txt" |
    sed '1d;$d' | base64 -d > "$work/report.txt" 2> /dev/null || true
  if [ "$status" != 0 ] || ! cmp -s "$expected" "$work/report.txt"; then
    echo "$(basename "$binary") on $(basename "$(dirname "$kernel")") with every link kind: status '$status'," \
      "or its report differs (- expected, + actual):"
    [ "$status" = 0 ] || tail -n 40 "$work/console.txt"
    diff -u <(cat -A "$expected") <(cat -A "$work/report.txt") || true
    exit 1
  fi
  echo "$(basename "$(dirname "$kernel")"): $(grep -c '^Looking at iface: ' "$work/report.txt") links of" \
    "every kind reported, equal to $(basename "$expected")"
  exit 0
fi
ended=$(sed -n 's/^Kernel panic - not syncing: Attempted to kill init! exitcode=\(0x[0-9a-f]*\)$/\1/p' "$work/console.txt")
if [ -z "$ended" ]; then
  echo "the guest did not end by its init's exit; its console:"
  tail -n 30 "$work/console.txt"
  exit 1
fi
sed -n '/^Kernel panic - not syncing: /q; /^Looking at iface: /,$p' "$work/console.txt" > "$work/report.txt"
if [ "$((ended))" -ne "$expected_exit" ] || ! cmp -s "$expected" "$work/report.txt"; then
  echo "$(basename "$binary") on $(basename "$(dirname "$kernel")"): init ended with $ended, not $expected_exit," \
    "or its report differs (- expected, + actual):"
  diff -u <(cat -A "$expected") <(cat -A "$work/report.txt") || true
  exit 1
fi
echo "$(basename "$(dirname "$kernel")"): init ended with $ended and $(grep -c '^Looking at iface: ' "$work/report.txt") links reported, as expected"
