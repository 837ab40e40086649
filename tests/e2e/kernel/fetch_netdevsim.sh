#!/usr/bin/env bash
# Builds netdevsim, the kernel's own simulated network device with SR-IOV virtual functions, for
# one Debian amd64 kernel of the host's release (releases.txt) that does not ship it: from the release's linux-source and
# that kernel's exact headers, both fetched and unpacked with dpkg-deb -x (nothing is installed).
#
# usage: fetch_netdevsim.sh KERNEL_VERSION   (for example 6.1.0-50-amd64)
# Prints the path of the built netdevsim.ko. Everything is kept under IFREPORT_CACHE (default
# /var/cache/ifreport), so that a later run fetches and builds nothing. Exits 77 with the reason
# when a part cannot be had.
set -euo pipefail

version=$1
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
parts=$cache/netdevsim/$version
module=$parts/netdevsim/netdevsim.ko
[ -f "$parts/complete" ] && { echo "$module"; exit 0; }

fail() {
  echo "cannot build netdevsim for $version: $*" >&2
  exit 77
}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../packaging/environment/debian_archive.sh"
source "$here/../../../packaging/environment/targets.sh"
# The release's kernels are built with its default GCC, which the module's build calls by name.
gcc=gcc-$(gcc_version "$host_release")
linux=$(linux_version "$host_release")
command -v make > /dev/null && command -v "$gcc" > /dev/null || fail "make or $gcc is missing"

rm -rf "$parts"
mkdir -p "$parts/root"
config=$(debian_apt_config "$host_release" amd64)
headers=linux-headers-$version
common=$(APT_CONFIG=$config apt-cache depends "$headers" 2> /dev/null |
  sed -n 's/^ *Depends: \(linux-headers-[^ ]*-common\)$/\1/p' | head -n 1)
kbuild=$(APT_CONFIG=$config apt-cache depends "$headers" 2> /dev/null |
  sed -n 's/^ *Depends: \(linux-kbuild-[^ ]*\)$/\1/p' | head -n 1)
[ -n "$common" ] && [ -n "$kbuild" ] || fail "$host_release has no $headers"
debian_download "$host_release" amd64 "$parts/debs" "$headers" "$common" "$kbuild" linux-source-$linux
for package in "$headers" "$common" "$kbuild"; do
  dpkg-deb -x "$(ls -1 "$parts/debs/${package}"_*.deb | head -n 1)" "$parts/root"
done
# The headers' Makefile includes the common part by its installed path.
sed -i "s|include /usr/src/|include $parts/root/usr/src/|" "$parts/root/usr/src/$headers/Makefile"
dpkg-deb --fsys-tarfile "$(ls -1 "$parts"/debs/linux-source-${linux}_*.deb | head -n 1)" |
  tar -xO ./usr/src/linux-source-$linux.tar.xz |
  tar -xJ -C "$parts" --strip-components=3 linux-source-$linux/drivers/net/netdevsim
rm -rf "$parts/debs"
# The driver's own Makefile, with the configuration of the kernel it is built for.
make -s -C "$parts/root/usr/src/$headers" M="$parts/netdevsim" CONFIG_NETDEVSIM=m modules \
  > "$parts/build.log" 2>&1 || { tail -n 30 "$parts/build.log" >&2; fail "the build failed"; }
[ -f "$module" ] || fail "the build made no netdevsim.ko"
touch "$parts/complete"
echo "$module"
