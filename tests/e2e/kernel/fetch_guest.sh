#!/usr/bin/env bash
# Fetches what a guest of one Debian architecture and release needs: that release's kernel
# package (the architecture's usual flavour), and the static busybox and iproute2 with the
# libraries it loads of the release that packaging/environment/targets.sh builds the architecture for
# (bookworm, trixie for riscv64), unpacked with dpkg-deb -x: nothing is installed.
#
# usage: fetch_guest.sh ARCH RELEASE [FLAVOUR]
#   FLAVOUR names another kernel flavour than the architecture's usual one (amd64 for the generic
#   amd64 kernel, say).
# Prints the folder that holds the parts:
#   vmlinuz (the kernel image, whether the package calls it vmlinuz-* or vmlinux-*), board.dtb
#   (armel only: the device tree of the Raspberry Pi Zero, from the kernel package), modules/ (the
#   kernel's modules folder, with modules.dep), busybox, ip-root/ (ip at ip-root/ip with its
#   loader and libraries at the paths it asks for).
# Everything is kept under IFREPORT_CACHE (default /var/cache/ifreport), so that a later run
# fetches nothing. Exits 77 with the reason when a part cannot be had.
set -euo pipefail

arch=$1
release=$2
flavour=${3:-}
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
parts=$cache/guest/$release-$arch${flavour:+-$flavour}
[ -f "$parts/complete" ] && { echo "$parts"; exit 0; }
# One fetch of a folder at a time (CI's prefetch and a stage may ask for the same guest): the
# second waits, then finds it complete.
mkdir -p "$cache/guest"
exec 9> "$parts.lock"
flock 9
[ -f "$parts/complete" ] && { echo "$parts"; exit 0; }

fail() {
  echo "cannot fetch the $release $arch guest: $*" >&2
  exit 77
}

case "${flavour:+given}-$arch" in
  given-*) ;;
  -amd64 | -arm64) flavour=cloud-$arch ;;
  -armhf) flavour=armmp ;;
  # Raspberry Pi 1 and Zero: the one armel flavour that QEMU has a board for.
  -armel) flavour=rpi ;;
  -mipsel) flavour=4kc-malta ;;
  -mips64el) flavour=5kc-malta ;;
  -i386) flavour=686 ;;
  -s390x) flavour=s390x ;;
  -ppc64el) flavour=powerpc64le ;;
  -riscv64) flavour=riscv64 ;;
  *) fail "no kernel flavour known for $arch" ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../packaging/environment/debian_archive.sh"
source "$here/../../../packaging/environment/targets.sh"
userland=$(target_release "$arch") || fail "$arch is not a target architecture"

# Downloads the named packages of a release and unpacks each into the folder.
unpack() {
  local release_of=$1 into=$2
  shift 2
  debian_download "$release_of" "$arch" "$parts/debs" "$@"
  mkdir -p "$into"
  local package
  for package in "$@"; do
    dpkg-deb -x "$(ls -1 "$parts/debs/${package}"_*.deb | head -n 1)" "$into"
  done
}

rm -rf "$parts"
mkdir -p "$parts"

# The kernel: the flavour's meta package names the image package of the release's kernel.
image=$(APT_CONFIG=$(debian_apt_config "$release" "$arch") apt-cache depends "linux-image-$flavour" 2> /dev/null |
  sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
[ -n "$image" ] || fail "no kernel image behind linux-image-$flavour in $release"
unpack "$release" "$parts/kernel-root" "$image"
vmlinuz=$(ls -1 "$parts"/kernel-root/boot/vmlinu[xz]-* | head -n 1)
version=${vmlinuz##*/vmlinu?-}
mv "$vmlinuz" "$parts/vmlinuz"
# The Raspberry Pi kernel finds its board in a device tree of its package; QEMU's raspi0 needs it.
# (armhf's armmp package ships the same tree, but its guest is QEMU's virt, which makes its own.)
if [ "$arch" = armel ]; then
  board=$(find "$parts/kernel-root" -name bcm2835-rpi-zero.dtb | head -n 1)
  [ -z "$board" ] || mv "$board" "$parts/board.dtb"
fi
moddir=$(ls -d "$parts/kernel-root/lib/modules/$version" "$parts/kernel-root/usr/lib/modules/$version" \
  2> /dev/null | head -n 1 || true)
[ -n "$moddir" ] || fail "the $image package has no modules folder"
# Some kernel packages leave modules.dep to be made at install time.
if [ ! -f "$moddir/modules.dep" ]; then
  base=$parts/depmod-root
  mkdir -p "$base/lib/modules"
  mv "$moddir" "$base/lib/modules/$version"
  depmod -b "$base" "$version"
  moddir=$base/lib/modules/$version
fi
mv "$moddir" "$parts/modules"
echo "$version" > "$parts/kernel-version"
rm -rf "$parts/kernel-root" "$parts/depmod-root"

# busybox and iproute2 come from the architecture's own release: they work on every kernel here.
unpack "$userland" "$parts/busybox-root" busybox-static
# trixie's packages put their programs under /usr only.
first_of() {
  local path
  for path in "$@"; do
    [ -f "$path" ] && { echo "$path"; return 0; }
  done
  fail "none of $* is in the unpacked packages"
}
mv "$(first_of "$parts"/busybox-root/{bin,usr/bin}/busybox)" "$parts/busybox"
rm -rf "$parts/busybox-root"

libraries=$(APT_CONFIG=$(debian_apt_config "$userland" "$arch") apt-cache depends --recurse --no-recommends \
  --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances iproute2 2> /dev/null |
  grep -E '^lib|^zlib' | sort -u)
# shellcheck disable=SC2086
unpack "$userland" "$parts/iproute2-root" iproute2 $libraries

# ip, then its loader and the closure of its libraries, at the paths the loader looks in.
source_root=$parts/iproute2-root
root=$parts/ip-root
mkdir -p "$root"
cp "$(first_of "$source_root"/{bin,sbin,usr/bin,usr/sbin}/ip)" "$root/ip"
interpreter=$(readelf -l "$root/ip" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
find_library() {
  local dir
  for dir in lib usr/lib; do
    for candidate in "$source_root/$dir/"*-linux-gnu*/"$1" "$source_root/$dir/$1"; do
      [ -e "$candidate" ] && { echo "$candidate"; return; }
    done
  done
}
copy_into_root() {
  local from=$1 to=$2
  mkdir -p "$root$(dirname "$to")"
  cp -L "$from" "$root$to"
}
copy_into_root "$(find_library "$(basename "$interpreter")")" "$interpreter"
declare -A copied=()
pending=("$root/ip")
while [ ${#pending[@]} -gt 0 ]; do
  object=${pending[0]}
  pending=("${pending[@]:1}")
  for needed in $(readelf -d "$object" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [ -n "${copied[$needed]:-}" ] && continue
    copied[$needed]=1
    library=$(find_library "$needed")
    [ -n "$library" ] || fail "ip needs $needed, which no unpacked package holds"
    target=/${library#"$source_root"/}
    target=${target/#\/usr\/lib\//\/lib\/}
    copy_into_root "$library" "$target"
    pending+=("$root$target")
  done
done
rm -rf "$source_root" "$parts/debs"
touch "$parts/complete"
echo "$parts"
