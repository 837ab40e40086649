#!/usr/bin/env bash
# Builds the static binary of one architecture, as its preset does (`cmake --workflow --preset
# static-ARCH`, `static` for amd64), with the toolchain of the Debian release that
# packaging/environment/targets.sh builds it for: this machine's own for its own release, and
# otherwise in that release's build root (packaging/environment/build_root.sh), against the
# sysroot that packaging/environment/fetch_sysroot.sh fetches for the root's compiler. Prints the
# build folder. The release builds every architecture in its root (packaging/release.sh).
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
  root=$(packaging/environment/build_root.sh "$release")
  gcc_major=$(packaging/environment/in_root.sh "$root" "$(target_triplet "$arch")-g++" -dumpversion |
    cut -d . -f 1)
  sysroot=$(packaging/environment/fetch_sysroot.sh "$arch" "$gcc_major")
  packaging/environment/in_root.sh "$root" sh -ec \
    'cmake --preset "$1" -DIFREPORT_SYSROOT="$2" > /dev/null && cmake --build "build-$1" > /dev/null' \
    _ "$preset" "$sysroot"
fi
echo "build-$preset"
