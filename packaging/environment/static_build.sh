#!/usr/bin/env bash
# Builds the static binary of one architecture, as its preset does (`cmake --workflow --preset
# static-ARCH`, `static` for amd64), with the toolchain of the Debian release that
# packaging/environment/targets.sh builds it for: this machine's own for its own release, and otherwise that
# release's, in a root of it (packaging/environment/toolchain_root.sh) that sees this source tree and the
# cache at the same paths. Prints the build folder.
#
# usage: packaging/environment/static_build.sh ARCH
set -euo pipefail
cd "$(dirname "$0")/../.."
arch=$1
source packaging/environment/targets.sh
preset=static-$arch
[ "$arch" = amd64 ] && preset=static
release=$(target_release "$arch") || { echo "$arch is not a target architecture" >&2; exit 1; }
here_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ "$release" = "$here_release" ]; then
  cmake --workflow --preset "$preset" > /dev/null
else
  cache=${IFREPORT_CACHE:-/var/cache/ifreport}
  root=$(packaging/environment/toolchain_root.sh "$release" "$(target_triplet "$arch")")
  mkdir -p "$root$PWD" "$root$cache"
  [ -e "$root/etc/resolv.conf" ] || : > "$root/etc/resolv.conf"
  unshare -m --propagation private sh -ec '
    root=$1 tree=$2 cache=$3 preset=$4
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount --bind /etc/resolv.conf "$root/etc/resolv.conf"
    mount --bind "$tree" "$root$tree"
    mount --bind "$cache" "$root$cache"
    exec chroot "$root" env -i PATH=/usr/bin:/bin HOME=/root LC_ALL=C.UTF-8 \
      CI="${CI:-}" SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-}" IFREPORT_CACHE="$cache" \
      sh -ec "cd \"$tree\" && cmake --workflow --preset $preset > /dev/null"
  ' _ "$root" "$PWD" "$cache" "$preset"
fi
echo "build-$preset"
