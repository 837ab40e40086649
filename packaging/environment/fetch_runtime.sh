#!/usr/bin/env bash
# Fetches the C and C++ runtime packages (libc6, libgcc-s1, libstdc++6) of one architecture, from
# the release that packaging/environment/targets.sh builds it for, and unpacks each with dpkg-deb -R, control
# files and all, so that dpkg-shlibdeps can read the package and symbols of each library without
# any of them being installed.
#
# usage: packaging/environment/fetch_runtime.sh ARCH
# Prints the folder that holds one unpacked package a subfolder; kept under IFREPORT_CACHE
# (default /var/cache/ifreport), so that a later run fetches nothing.
set -euo pipefail
arch=$1
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
source "$(dirname "$0")/targets.sh"
release=$(target_release "$arch") || { echo "$arch is not a target architecture" >&2; exit 1; }
runtime=$cache/runtime/$release-$arch
[ -f "$runtime/complete" ] && { echo "$runtime"; exit 0; }

fail() {
  echo "cannot fetch the $arch runtime: $*" >&2
  exit 1
}
source "$(dirname "$0")/debian_archive.sh"

packages=(libc6 libgcc-s1 libstdc++6)
rm -rf "$runtime"
debian_download "$release" "$arch" "$runtime/debs" "${packages[@]}"
for package in "${packages[@]}"; do
  dpkg-deb -R "$(ls -1 "$runtime/debs/${package}"_*.deb | head -n 1)" "$runtime/$package"
done
rm -rf "$runtime/debs"
touch "$runtime/complete"
echo "$runtime"
