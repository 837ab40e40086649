#!/usr/bin/env bash
# Compiles one of an architecture's artefacts, inside a build root (packaging/environment/
# in_root.sh): for the static binary the root of its runtime's release, for the .deb that of
# its own release (packaging/environment/targets.txt).
#   static  the static binary, by its preset, against SYSROOT (packaging/environment/
#           fetch_sysroot.sh, or musl_runtime.sh for a musl one), stripped into
#           FOLDER/ifreport-ARCH
#   deb     the .deb of the dynamic build, into FOLDER, its Depends read off SYSROOT's runtime
#           packages (this root's own, for the root's architecture)
# Each build folder is made anew, so nothing of an earlier build outside the root takes part.
#
# usage: packaging/artefacts/compile.sh static|deb ARCH SYSROOT FOLDER
set -euo pipefail
kind=$1
arch=$2
sysroot=$3
out=$4
cd "$(dirname "$0")/../.."
source packaging/environment/targets.sh
native=$(dpkg --print-architecture)
case "$kind" in
  static)
    preset=$(static_preset "$arch")
    if is_musl "$arch"; then
      strip=llvm-strip-$(llvm_version "$(runtime_release "$arch")")
    else
      strip=$(target_triplet "$arch")-strip
    fi
    # Objects that another compiler left in the build folder must not be taken as up to date.
    rm -rf "build-$preset"
    cmake --preset "$preset" -DIFREPORT_SYSROOT="$sysroot" > /dev/null
    cmake --build "build-$preset" > /dev/null
    "$strip" -o "$out/ifreport-$arch" "build-$preset/ifreport"
    echo "$arch: the static binary is $(cat "build-$preset/static-kind")"
    ;;
  deb)
    target_triplet "$arch" > /dev/null || { echo "$arch has no .deb" >&2; exit 1; }
    preset=$arch
    runtime=$sysroot/runtime
    if [ "$arch" = "$native" ]; then
      preset=default
      runtime=
    fi
    build=build-deb-$arch
    rm -rf "$build"
    cmake --preset "$preset" -B "$build" -DIFREPORT_TESTS=OFF \
      -DIFREPORT_DEB_RUNTIME="$runtime" > /dev/null
    cmake --build "$build" > /dev/null
    rm -f "$build"/ifreport_*.deb
    # CPack gives the .deb's own members the umask's modes and has no setting for them.
    (cd "$build" && umask 022 && cpack -G DEB > /dev/null)
    cp "$build"/ifreport_*_"$arch".deb "$out/"
    ;;
  *)
    echo "usage: compile.sh static|deb ARCH SYSROOT FOLDER" >&2
    exit 1
    ;;
esac
