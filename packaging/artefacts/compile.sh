#!/usr/bin/env bash
# Compiles one architecture's artefacts, inside the build root of the release that
# packaging/environment/targets.sh builds it for (packaging/environment/in_root.sh): the static
# binary by its preset against SYSROOT (packaging/environment/fetch_sysroot.sh), stripped into
# FOLDER/ifreport-ARCH, and the .deb of its dynamic build into FOLDER, its Depends read off the
# sysroot's runtime packages (this root's own, for the root's architecture). Each build folder is
# made anew, so nothing of an earlier build outside the root takes part.
#
# usage: packaging/artefacts/compile.sh ARCH SYSROOT FOLDER
set -euo pipefail
arch=$1
sysroot=$2
out=$3
cd "$(dirname "$0")/../.."
source packaging/environment/targets.sh
triplet=$(target_triplet "$arch") || { echo "$arch is not a target architecture" >&2; exit 1; }
static_preset=static-$arch
package_preset=$arch
runtime=$sysroot/runtime
if [ "$arch" = "$(dpkg --print-architecture)" ]; then
  static_preset=static
  package_preset=default
  runtime=
fi
# Objects that another compiler left in the build folders must not be taken as up to date.
rm -rf "build-$static_preset" "build-deb-$arch"
cmake --preset "$static_preset" -DIFREPORT_SYSROOT="$sysroot" > /dev/null
cmake --build "build-$static_preset" > /dev/null
"$triplet-strip" -o "$out/ifreport-$arch" "build-$static_preset/ifreport"
echo "$arch: the static binary is $(cat "build-$static_preset/static-kind")"

build=build-deb-$arch
cmake --preset "$package_preset" -B "$build" -DIFREPORT_TESTS=OFF \
  -DIFREPORT_DEB_RUNTIME="$runtime" > /dev/null
cmake --build "$build" > /dev/null
rm -f "$build"/ifreport_*.deb
# CPack gives the .deb's own members the umask's modes and has no setting for them.
(cd "$build" && umask 022 && cpack -G DEB > /dev/null)
cp "$build"/ifreport_*_"$arch".deb "$out/"
