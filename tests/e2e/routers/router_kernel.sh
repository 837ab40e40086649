#!/usr/bin/env bash
# Builds a router's kernel for ARCH, a soft-float architecture of packaging/environment/targets.txt,
# from the host release's linux-source (releases.txt), and prints the path of its vmlinux: a MIPS
# Malta kernel of the byte order and word size (MIPS32 release 1, which every MIPS32 core runs, or
# MIPS64 release 2), or a PowerPC kernel of QEMU's e500 board. Debian ships no such kernel: its
# Malta kernels are little-endian and keep floating-point support, and it has no 32-bit PowerPC.
# The configuration starts from nothing (allnoconfig) and holds only what the router guests use:
# the board, its reset (so that a panic ends QEMU) and its power-off (Malta's PIIX4, the e500
# board's GPIO, so that poweroff does; the e500 board's devices lie above 4 GiB, which 36-bit
# physical addresses reach), the CPU, the serial console, an initramfs, ELF programs and
# scripts, IPv4 and IPv6, and every link kind that the guests make; floating-point support only
# where asked (MIPS: the FPU's context and its emulator; PowerPC: the emulator of the classic FPU,
# which the e500 lacks, and its SPE unit).
#
# usage: router_kernel.sh [--key|--compiler] mips|mipsel|mips64|powerpc fp|nofp   (--key prints
#        KEY and builds nothing, --compiler the package of the cross compiler that it builds with)
# The kernel is kept in IFREPORT_CACHE (default /var/cache/ifreport) under router-kernels/KEY,
# KEY hashing this script, the linux-source package and the cross toolchain's versions: a fresh
# machine builds each one once, in a few minutes, all of them from one unpacked source. Needs
# Debian's cross compiler of the architecture (gcc-mips-linux-gnu, gcc-mipsel-linux-gnu,
# gcc-mips64-linux-gnuabi64 or gcc-powerpc-linux-gnu), make, flex, bison and bc.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
print_key= print_compiler=
case "${1:-}" in
  --key) print_key=yes && shift ;;
  --compiler) print_compiler=yes && shift ;;
esac
arch=$1
fp=$2
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
fail() {
  echo "router_kernel.sh: $*" >&2
  exit 1
}
# The board and CPU of each architecture, its floating-point support, and what must stay in the
# configuration.
malta="-e MIPS_MALTA -e POWER_RESET -e POWER_RESET_SYSCON -e MFD_SYSCON -e PCI -e POWER_RESET_PIIX4_POWEROFF"
case "$arch" in
  mips) cross=mips-linux-gnu- board="$malta -e CPU_MIPS32_R1 -e CPU_BIG_ENDIAN" ;;
  mipsel) cross=mipsel-linux-gnu- board="$malta -e CPU_MIPS32_R1 -e CPU_LITTLE_ENDIAN" ;;
  mips64) cross=mips64-linux-gnuabi64- board="$malta -e CPU_MIPS64_R2 -d 32BIT -e 64BIT -e CPU_BIG_ENDIAN" ;;
  powerpc) cross=powerpc-linux-gnu- board="-d PPC_BOOK3S_32 -e PPC_85xx -e PHYS_64BIT -e FSL_SOC_BOOKE -e PPC_QEMU_E500
    -e SERIAL_OF_PLATFORM -e GPIOLIB -e GPIO_MPC8XXX -e POWER_RESET -e POWER_RESET_GPIO" ;;
  *) fail "no router kernel of $arch: mips, mipsel, mips64 or powerpc" ;;
esac
case "$arch" in
  powerpc) kernel_arch=powerpc fp_options="MATH_EMULATION SPE" ;;
  *) kernel_arch=mips fp_options=MIPS_FP_SUPPORT ;;
esac
# The options that the board's line turns on, which the configuration must keep.
kept=$(printf '%s\n' $board | sed -n 's/^\([A-Z0-9_]*\)$/\1/p' | grep -vx -e 32BIT -e PPC_BOOK3S_32)
case "$fp" in
  fp) fp_switch=-e ;;
  nofp) fp_switch=-d ;;
  *) fail "fp or nofp, not $fp" ;;
esac
[ -z "$print_compiler" ] || { echo "gcc-${cross%-}"; exit 0; }
command -v "${cross}gcc" > /dev/null || fail "no ${cross}gcc (package gcc-${cross%-})"
# The options of the link kinds that the guests make (guest_links.sh).
links="IP_MULTICAST DUMMY NET_SCHED NET_CLS_ACT NET_ACT_MIRRED IFB VETH TUN MACVLAN MACVTAP IPVLAN VXLAN GENEVE BONDING WIREGUARD IP_ADVANCED_ROUTER IP_MULTIPLE_TABLES
  IPV6_MULTIPLE_TABLES NET_L3_MASTER_DEV NET_VRF
  BRIDGE VLAN_8021Q NET_IPGRE_DEMUX NET_IPGRE NET_IPGRE_BROADCAST IPV6_GRE NET_IPIP IPV6_SIT
  IPV6_TUNNEL XFRM XFRM_USER NET_IPVTI IPV6_VTI XFRM_INTERFACE"

source "$here/../../../packaging/environment/debian_archive.sh"
source "$here/../../../packaging/environment/targets.sh"
source "$here/../../../packaging/environment/cache_entries.sh"
linux=$(linux_version "$host_release")
sources=$cache/router-kernels/source
mkdir -p "$sources"
# The package as the kernel guests' apt state first saw it (debian_apt_config), fetched once. The
# shared source, fetched and unpacked, is this lock's; a kernel's build, the lock of its kind's.
exec 9> "$cache/router-kernels/lock"
flock 9
ls "$sources"/debs/linux-source-"$linux"_*.deb > /dev/null 2>&1 ||
  debian_download "$host_release" amd64 "$sources/debs" "linux-source-$linux"
flock -u 9
deb=$(ls -1 "$sources"/debs/linux-source-"$linux"_*.deb | sort -V | tail -n 1)
# The cross compiler's and binutils' versions too: another compiler makes another kernel.
toolchain=$(dpkg-query -W -f '${Package}=${Version}\n' "gcc-${cross%-}" "binutils-${cross%-}" 2> /dev/null ||
  "${cross}gcc" --version | head -n 1)
key=$( (sha256sum "$0" "$deb" | cut -d ' ' -f 1; echo "$arch $fp"; echo "$toolchain") | sha256sum | cut -c 1-16)
[ -z "$print_key" ] || { echo "$key"; exit 0; }
out=$cache/router-kernels/$arch-$fp-$key
# One build of a kind at a time: CI builds the kernels ahead of the stage that boots them, and the
# stage's call waits for that build rather than making a second one.
exec 8> "$cache/router-kernels/$arch-$fp.lock"
flock 8
if [ -s "$out/vmlinux" ]; then
  cache_used "$out"
  echo "$out/vmlinux"
  exit 0
fi

# The source is unpacked once for every kernel of this package, one script at a time; each
# kernel is built out of it, in a folder of its own.
flock 9
deb_key=$(sha256sum "$deb" | cut -c 1-16)
tree=$sources/linux-source-$linux-$deb_key
if [ ! -f "$tree/Makefile" ]; then
  rm -rf "$tree" "$tree.partial"
  mkdir "$tree.partial"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/src/linux-source-$linux.tar.xz" |
    tar -xJ -C "$tree.partial" --strip-components 1
  mv "$tree.partial" "$tree"
fi
cache_used "$tree"
cache_prune "$sources/linux-source-$linux" "$tree"
flock -u 9
work=$(mktemp -d "$cache/router-kernels/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
make=(make -C "$tree" O="$work/build" ARCH="$kernel_arch" CROSS_COMPILE="$cross" -j"$(nproc)")
"${make[@]}" allnoconfig > "$work/config.log" 2>&1 || { cat "$work/config.log"; fail "allnoconfig failed"; }
"$tree/scripts/config" --keep-case --file "$work/build/.config" -e EXPERT $board $(printf -- "$fp_switch %s " $fp_options) \
  -e TTY -e SERIAL_8250 -e SERIAL_8250_CONSOLE -e PRINTK -e BLK_DEV_INITRD -e RD_GZIP \
  -e BINFMT_ELF -e BINFMT_SCRIPT -e NET -e INET -e IPV6 -e UNIX -e PROC_FS -e SYSFS -e DEVTMPFS \
  -e SYSCTL -e PROC_SYSCTL -e MULTIUSER \
  -e FUTEX -e EPOLL -e SIGNALFD -e TIMERFD -e EVENTFD -e FILE_LOCKING -e SHMEM -e TMPFS
# Every link kind that the guests make, built in: a router kernel has them as modules or not at
# all, and the guests load none.
"${make[@]}" olddefconfig >> "$work/config.log" 2>&1
"$tree/scripts/config" --keep-case --file "$work/build/.config" -e NETDEVICES -e NET_CORE $(printf -- '-e %s ' $links)
"${make[@]}" olddefconfig >> "$work/config.log" 2>&1
for option in $kept SERIAL_8250_CONSOLE BLK_DEV_INITRD INET IPV6 PROC_SYSCTL BINFMT_SCRIPT $links; do
  grep -qx "CONFIG_$option=y" "$work/build/.config" || fail "the configuration lost $option"
done
for option in $fp_options; do
  if [ "$fp" = nofp ]; then
    ! grep -qx "CONFIG_$option=y" "$work/build/.config" || fail "the configuration kept $option"
  else
    grep -qx "CONFIG_$option=y" "$work/build/.config" || fail "the configuration lost $option"
  fi
done
KBUILD_BUILD_TIMESTAMP=@0 KBUILD_BUILD_USER=ifreport KBUILD_BUILD_HOST=ifreport \
  "${make[@]}" vmlinux > "$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; fail "the kernel did not build"; }
mkdir -p "$out"
cp "$work/build/vmlinux" "$work/build/.config" "$out/"
cache_used "$out"
cache_prune "$cache/router-kernels/$arch-$fp" "$out"
echo "$out/vmlinux"
