#!/usr/bin/env bash
# Boots a Debian kernel package under QEMU with a throw-away initramfs that holds busybox,
# iproute2, the binary under test and the kernel's link modules; the guest makes one link of every
# kind and runs the report, and its whole output must equal the expected text byte for byte.
#
# usage: run_guest.sh [--arch ARCH] [--release RELEASE] [--describe] [--sriov PROBE | --ppp] IFREPORT_BINARY
#   ARCH is a Debian architecture (amd64, arm64, armhf, armel, i386, s390x, ppc64el, mipsel,
#   mips64el, riscv64) and
#   RELEASE a Debian release (bullseye, bookworm, trixie); both default to this machine's. This
#   machine's own kernel package is used when it is installed and matches; any other is fetched
#   by fetch_guest.sh.
#   A binary for another architecture must be static.
#   --describe also prints the guest's `ip -d link` and `ip addr` listings, for writing the
#   expected text.
#   --sriov boots the generic amd64 kernel of the host's release (releases.txt) instead, with netdevsim built for it
#   (fetch_netdevsim.sh) and guest_sriov_init.sh as its /init: a physical function at every
#   virtual-function count from 0 to 4,096, each count's report equal to the one with none, which
#   must equal sriov_report.txt. PROBE is the built link_reply_size, which describes each
#   count's reply.
#   --ppp boots the generic amd64 kernel of the host's release with guest_ppp_init.sh as its /init: a PPP link over
#   a pty pair and a PPPoE session, made by this machine's pppd and pppoe-server (packages ppp
#   and pppoe), each to a peer in a namespace of its own; the report must equal ppp_report.txt.
# The expected text is expected/RELEASE-ARCH.txt, else expected/RELEASE.txt, else
# expected_report.txt.
# IFREPORT_KEEP_GUEST=1 keeps the work folder (initramfs, console log) for a look afterwards.
# Exits 77 (skipped) when qemu, the kernel package or a static busybox is missing, unless
# IFREPORT_REQUIRE_NAMESPACES is set, as in CI, where that is a failure.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../packaging/environment/targets.sh"
host_arch=$(dpkg --print-architecture 2> /dev/null || echo amd64)
machine_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
arch=$host_arch
release=$machine_release
describe=
probe=
ppp=
while [ $# -gt 1 ]; do
  case "$1" in
    --arch) arch=$2; shift 2 ;;
    --release) release=$2; shift 2 ;;
    --describe) describe=--describe; shift ;;
    --sriov) probe=$(realpath "$2"); arch=amd64; release=$host_release; shift 2 ;;
    --ppp) ppp=yes; arch=amd64; release=$host_release; shift ;;
    *) break ;;
  esac
done
# The SR-IOV guest: the generic kernel's flavour, since the cloud kernel lacks what netdevsim
# needs; more memory for thousands of virtual functions.
flavour=
memory=512
guest_seconds=${IFREPORT_GUEST_SECONDS:-300}
# The PPP guest: the generic flavour too, since the cloud kernel has no PPP.
[ -n "$ppp" ] && flavour=amd64
if [ -n "$probe" ]; then
  flavour=amd64
  memory=1024
  guest_seconds=${IFREPORT_GUEST_SECONDS:-900}
fi
binary=$1
[ "${2:-}" = --describe ] && describe=--describe

skip() {
  if [ -n "${IFREPORT_REQUIRE_NAMESPACES:-}" ]; then
    echo "kernel test cannot run: $*"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

extra_append=
case "$arch" in
  amd64) qemu=(qemu-system-x86_64 -m "$memory" -cpu max); console=ttyS0; qemu_package=qemu-system-x86 ;;
  i386) qemu=(qemu-system-i386 -m 1024 -cpu max); console=ttyS0; qemu_package=qemu-system-x86 ;;
  arm64)
    qemu=(qemu-system-aarch64 -M virt -cpu cortex-a57 -m 1024)
    console=ttyAMA0
    qemu_package=qemu-system-arm
    ;;
  armhf) qemu=(qemu-system-arm -M virt -m 1024); console=ttyAMA0; qemu_package=qemu-system-arm ;;
  armel)
    # The Raspberry Pi Zero, with the kernel package's device tree (added below). QEMU 7.2's
    # raspi0 lacks the power block that bcm2835_power probes, which would crash the kernel.
    qemu=(qemu-system-arm -M raspi0 -m 512)
    console=ttyAMA0
    qemu_package=qemu-system-arm
    extra_append=initcall_blacklist=bcm2835_power_driver_init
    ;;
  mipsel)
    qemu=(qemu-system-mipsel -M malta -cpu 24Kf -m 1024)
    console=ttyS0
    qemu_package=qemu-system-mips
    ;;
  mips64el)
    qemu=(qemu-system-mips64el -M malta -cpu 5KEc -m 1024)
    console=ttyS0
    qemu_package=qemu-system-mips
    ;;
  s390x)
    qemu=(qemu-system-s390x -M s390-ccw-virtio -m 1024)
    console=ttysclp0
    qemu_package=qemu-system-misc
    ;;
  ppc64el) qemu=(qemu-system-ppc64 -M pseries -m 1024); console=hvc0; qemu_package=qemu-system-ppc ;;
  riscv64)
    # OpenSBI, shipped with QEMU, as the firmware that starts the kernel's EFI image.
    qemu=(qemu-system-riscv64 -M virt -m 1024 -bios default)
    console=ttyS0
    qemu_package=qemu-system-misc
    ;;
  *) skip "no QEMU machine known for $arch" ;;
esac
command -v "${qemu[0]}" > /dev/null || skip "${qemu[0]} missing (package $qemu_package)"
iproute2=$(command -v ip || true)

installed_kernel=
if [ "$arch" = "$host_arch" ] && [ "$release" = "$machine_release" ] && [ -z "$flavour" ]; then
  installed_kernel=$(ls -1 /boot/vmlinuz-*-cloud-"$arch" 2> /dev/null | sort -V | tail -n 1 || true)
fi
if [ -n "$installed_kernel" ]; then
  kernel=$installed_kernel
  [ -r "$kernel" ] || skip "$kernel is not readable (needs root)"
  version=${kernel#/boot/vmlinuz-}
  moddir=/lib/modules/$version
  [ -f "$moddir/modules.dep" ] || skip "$moddir/modules.dep missing"
  busybox=/bin/busybox
  [ -x "$busybox" ] && ! readelf -l "$busybox" | grep INTERP > /dev/null ||
    skip "no static /bin/busybox (package busybox-static)"
  [ -n "$iproute2" ] || skip "iproute2's ip missing (package iproute2)"
  ip_root=
else
  status=0
  parts=$(bash "$here/fetch_guest.sh" "$arch" "$release" $flavour) || status=$?
  [ "$status" -eq 0 ] || skip "no $release $arch guest (fetch_guest.sh ended with $status)"
  kernel=$parts/vmlinuz
  version=$(cat "$parts/kernel-version")
  moddir=$parts/modules
  busybox=$parts/busybox
  ip_root=$parts/ip-root
  iproute2=$ip_root/ip
  # Only armel's Raspberry Pi boots from its package's device tree. A Raspberry Pi tree given to
  # armhf's virt board leaves its kernel silent (armmp 6.1.0-50 ships one, and older caches hold it).
  [ "$arch" = armel ] && [ -f "$parts/board.dtb" ] && qemu+=(-dtb "$parts/board.dtb")
fi
if [ "$arch" != "$host_arch" ] && readelf -l "$binary" | grep INTERP > /dev/null; then
  echo "$binary is dynamically linked; a guest of another architecture needs a static binary"
  exit 1
fi

netdevsim=
if [ -n "$probe" ]; then
  status=0
  netdevsim=$(bash "$here/fetch_netdevsim.sh" "$version") || status=$?
  [ "$status" -eq 0 ] || skip "no netdevsim for $version (fetch_netdevsim.sh ended with $status)"
fi

expected=$here/expected_report.txt
[ -n "$probe" ] && expected=$here/sriov_report.txt
[ -n "$ppp" ] && expected=$here/ppp_report.txt
for candidate in "$here/expected/$release-$arch.txt" "$here/expected/$release.txt"; do
  [ -n "$probe$ppp" ] && break
  if [ -f "$candidate" ]; then
    expected=$candidate
    break
  fi
done

work=$(mktemp -d)
trap '[ -n "${IFREPORT_KEEP_GUEST:-}" ] || rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/bin" "$root/iproute2" "$root/modules"
cp "$busybox" "$root/bin/busybox"
cp "$here/guest_lib.sh" "$root/guest_lib.sh"
if [ -n "$probe" ]; then
  cp "$here/guest_sriov_init.sh" "$root/init"
  cp "$probe" "$root/link_reply_size"
elif [ -n "$ppp" ]; then
  cp "$here/guest_ppp_init.sh" "$root/init"
else
  cp "$here/guest_init.sh" "$root/init"
fi
chmod 755 "$root/init"
cp "$iproute2" "$root/iproute2/ip"
cp "$binary" "$root/ifreport"

# A fetched ip comes with its loader and libraries laid out beside it; otherwise each dynamic
# executable of this machine gets its libraries and loader at the paths it asks for.
if [ -n "$ip_root" ]; then
  cp -a "$ip_root/." "$root/"
  rm "$root/ip"
  local_executables=("$binary")
else
  local_executables=("$iproute2" "$binary")
fi
[ -n "$probe" ] && local_executables+=("$probe")
if [ -n "$ppp" ]; then
  pppd=/usr/sbin/pppd
  [ -x "$pppd" ] || skip "no $pppd (package ppp)"
  [ -x /usr/sbin/pppoe-server ] && [ -x /usr/sbin/pppoe ] || skip "no /usr/sbin/pppoe-server (package pppoe)"
  plugins=$(dirname "$(ls /usr/lib/pppd/*/pppoe.so 2> /dev/null | head -n 1)")
  [ -f "$plugins/pppoe.so" ] || skip "no pppd PPPoE plugin (package ppp)"
  mkdir -p "$root/usr/sbin" "$root$plugins"
  # Debian's pppoe-server has no kernel mode: its sessions run through pppoe on a pty.
  cp "$pppd" /usr/sbin/pppoe-server /usr/sbin/pppoe "$root/usr/sbin/"
  cp -a "$plugins/pppoe.so" "$plugins/rp-pppoe.so" "$root$plugins/"
  local_executables+=("$pppd" /usr/sbin/pppoe-server /usr/sbin/pppoe "$plugins/pppoe.so")
fi
for exe in "${local_executables[@]}"; do
  readelf -d "$exe" 2> /dev/null | grep '(NEEDED)' > /dev/null || continue
  for lib in $(ldd "$exe" 2> /dev/null | grep -o '/[^ ]*' || true); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
done

# The link modules, each preceded by what it needs: modules.dep lists a module's whole closure,
# to be loaded from its end.
wanted=(ip_gre ip6_gre ip_vti ip6_vti ipip sit ip6_tunnel xfrm_interface 8021q bonding dummy
  ipvlan macvlan vrf wireguard geneve bridge veth tun ifb vxlan macvtap)
# netdevsim needs psample, and comes last, from its own build.
[ -n "$probe" ] && wanted=(dummy bridge psample)
[ -n "$ppp" ] && wanted=(ppp_generic ppp_async pppoe veth)
declare -A loaded=()
load() {
  local path=$1
  [ -n "${loaded[$path]:-}" ] && return
  loaded[$path]=1
  local name
  name=$(basename "$path")
  # busybox's insmod loads only plain modules.
  case "$name" in
    *.ko.xz) name=${name%.xz}; xz -dc "$moddir/$path" > "$root/modules/$name" ;;
    *.ko.zst) name=${name%.zst}; zstd -qdc "$moddir/$path" > "$root/modules/$name" ;;
    *.ko.gz) name=${name%.gz}; gzip -dc "$moddir/$path" > "$root/modules/$name" ;;
    *) cp "$moddir/$path" "$root/modules/$name" ;;
  esac
  echo "$name" >> "$root/modules/load-order"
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
if [ -n "$netdevsim" ]; then
  cp "$netdevsim" "$root/modules/netdevsim.ko"
  echo netdevsim.ko >> "$root/modules/load-order"
fi

# Packed by this machine's busybox: the guest's may be of another architecture.
[ -x /bin/busybox ] || skip "no /bin/busybox to pack the initramfs with (package busybox-static)"
(cd "$root" && find . | /bin/busybox cpio -o -H newc 2> /dev/null) > "$work/initramfs.cpio"

append="console=$console panic=-1 quiet loglevel=3${extra_append:+ $extra_append}"
[ "$describe" = "--describe" ] && append="$append ifreport.describe"
timeout "$guest_seconds" "${qemu[@]}" -nographic -no-reboot -nic none -monitor none \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" -append "$append" < /dev/null \
  > "$work/console.log" 2>&1 || true
tr -d '\r' < "$work/console.log" > "$work/console.txt"

if [ "$describe" = "--describe" ]; then
  sed -n '/ifreport output begin/q;p' "$work/console.txt"
fi
grep '^sriov: ' "$work/console.txt" || true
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
if ! cmp -s "$expected" "$work/actual.txt"; then
  echo "the report on $arch kernel $version differs from ${expected#"$here"/} (- expected, + actual;"
  echo "lines shown with cat -A: \$ ends a line, M- and ^ mark bytes outside printable ASCII):"
  diff -u <(cat -A "$expected") <(cat -A "$work/actual.txt") || true
  exit 1
fi
echo "$arch kernel $version: the report of $(grep -c '^Looking at iface: ' "$work/actual.txt") links matches"
