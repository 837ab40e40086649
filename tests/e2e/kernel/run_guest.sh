#!/usr/bin/env bash
# Boots the distribution's kernel package under QEMU with a throw-away initramfs that holds
# busybox, iproute2, the binary under test and the kernel's link modules; the guest makes one link
# of every kind and runs the report, and its whole output must equal expected_report.txt byte for
# byte.
#
# usage: run_guest.sh IFREPORT_BINARY [--describe]
#   --describe also prints the guest's `ip -d link` and `ip addr` listings, for writing the
#   expected text.
# IFREPORT_KEEP_GUEST=1 keeps the work folder (initramfs, console log) for a look afterwards.
# Exits 77 (skipped) when qemu, the kernel package or a static busybox is missing, unless
# IFREPORT_REQUIRE_NAMESPACES is set, as in CI, where that is a failure.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
binary=$1
describe=${2:-}

skip() {
  if [ -n "${IFREPORT_REQUIRE_NAMESPACES:-}" ]; then
    echo "kernel test cannot run: $*"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

command -v qemu-system-x86_64 > /dev/null || skip "qemu-system-x86_64 missing (package qemu-system-x86)"
kernel=$(ls -1 /boot/vmlinuz-*-cloud-amd64 2> /dev/null | sort -V | tail -n 1 || true)
[ -n "$kernel" ] || skip "no /boot/vmlinuz-*-cloud-amd64 (package linux-image-cloud-amd64)"
[ -r "$kernel" ] || skip "$kernel is not readable (needs root)"
version=${kernel#/boot/vmlinuz-}
moddir=/lib/modules/$version
[ -f "$moddir/modules.dep" ] || skip "$moddir/modules.dep missing"
busybox=/bin/busybox
[ -x "$busybox" ] && ! readelf -l "$busybox" | grep -q INTERP ||
  skip "no static /bin/busybox (package busybox-static)"
iproute2=$(command -v ip || true)
[ -n "$iproute2" ] || skip "iproute2's ip missing (package iproute2)"

work=$(mktemp -d)
trap '[ -n "${IFREPORT_KEEP_GUEST:-}" ] || rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/bin" "$root/iproute2" "$root/modules"
cp "$busybox" "$root/bin/busybox"
cp "$here/guest_init.sh" "$root/init"
chmod 755 "$root/init"
cp "$iproute2" "$root/iproute2/ip"
cp "$binary" "$root/ifreport"

# Each dynamic executable's libraries and loader, at the paths it asks for.
for exe in "$iproute2" "$binary"; do
  for lib in $(ldd "$exe" 2> /dev/null | grep -o '/[^ ]*' || true); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
done

# The link modules, each preceded by what it needs: modules.dep lists a module's whole closure,
# to be loaded from its end.
wanted=(ip_gre ip6_gre ip_vti ip6_vti ipip sit ip6_tunnel xfrm_interface 8021q bonding dummy
  ipvlan macvlan vrf wireguard geneve bridge veth tun ifb vxlan macvtap)
declare -A loaded=()
load() {
  local path=$1
  [ -n "${loaded[$path]:-}" ] && return
  loaded[$path]=1
  cp "$moddir/$path" "$root/modules/"
  basename "$path" >> "$root/modules/load-order"
}
for module in "${wanted[@]}"; do
  line=$(grep -E "(^|/)$module\.ko(\.[a-z]+)?:" "$moddir/modules.dep" || true)
  [ -n "$line" ] || skip "kernel $version has no module $module"
  path=${line%%:*}
  read -r -a deps <<< "${line#*:}"
  for ((i = ${#deps[@]} - 1; i >= 0; i--)); do
    load "${deps[$i]}"
  done
  load "$path"
done
if grep -q '\.ko\.' "$root/modules/load-order"; then
  skip "kernel $version has compressed modules, which busybox insmod cannot load"
fi

(cd "$root" && find . | "$busybox" cpio -o -H newc 2> /dev/null) > "$work/initramfs.cpio"

append="console=ttyS0 panic=-1 quiet loglevel=3"
[ "$describe" = "--describe" ] && append="$append ifreport.describe"
timeout 110 qemu-system-x86_64 -m 512 -cpu max -nographic -no-reboot -nic none -monitor none \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" -append "$append" < /dev/null \
  > "$work/console.log" 2>&1 || true
tr -d '\r' < "$work/console.log" > "$work/console.txt"

if [ "$describe" = "--describe" ]; then
  sed -n '/ifreport output begin/q;p' "$work/console.txt"
fi
status=$(sed -n 's/^==== ifreport status \(.*\) ====$/\1/p' "$work/console.txt")
if [ -z "$status" ]; then
  echo "the guest did not finish; its console:"
  tail -n 60 "$work/console.txt"
  exit 1
fi
sed -n '/==== ifreport output begin ====$/,/^==== ifreport output end ====$/p' \
  "$work/console.txt" | sed '1d;$d' | base64 -d > "$work/actual.txt"
if [ "$status" != 0 ]; then
  echo "ifreport in the guest ended with status $status; the console:"
  grep -v '^[A-Za-z0-9+/=]*$' "$work/console.txt" | tail -n 40
  exit 1
fi
grep -E 'insmod .* failed' "$work/console.txt" && exit 1
if ! cmp -s "$here/expected_report.txt" "$work/actual.txt"; then
  echo "the report on kernel $version differs from expected_report.txt (- expected, + actual;"
  echo "lines shown with cat -A: \$ ends a line, M- and ^ mark bytes outside printable ASCII):"
  diff -u <(cat -A "$here/expected_report.txt") <(cat -A "$work/actual.txt") || true
  exit 1
fi
echo "kernel $version: the report of $(grep -c '^Looking at iface: ' "$work/actual.txt") links matches"
