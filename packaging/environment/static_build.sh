#!/usr/bin/env bash
# Builds the static binary of one architecture by its preset, against the runtime that
# packaging/environment/targets.txt names for it, in the build root of that runtime's release
# (packaging/environment/build_root.sh) with that release's compiler: for glibc:RELEASE, the
# sysroot that packaging/environment/fetch_sysroot.sh fetches for the root's compiler; for
# musl:RELEASE, the runtime that packaging/environment/musl_runtime.sh builds from the release's
# sources. Prints the build folder. The release builds every architecture so
# (packaging/release.sh).
#
# usage: packaging/environment/static_build.sh ARCH [PRESET]
# With PRESET, a glibc preset of an architecture whose table runtime is musl (static-mipsel), it
# builds that one instead, against the glibc of the architecture's .deb release: a hard-float
# binary that CI uses to show what a kernel without FP support does with one. Needs root.
set -euo pipefail
cd "$(dirname "$0")/../.."
arch=$1
source packaging/environment/targets.sh
preset=$(static_preset "$arch") || { echo "$arch is not in packaging/environment/targets.txt" >&2; exit 1; }
kind=$(runtime_kind "$arch")
release=$(runtime_release "$arch")
if [ -n "${2:-}" ] && [ "$2" != "$preset" ]; then
  [ "$kind" = musl ] && release=$(target_release "$arch") ||
    { echo "$2 is not a glibc preset of a musl target" >&2; exit 1; }
  preset=$2
  kind=glibc
fi
root=$(packaging/environment/build_root.sh "$release")
if [ "$kind" = glibc ]; then
  gcc_major=$(packaging/environment/in_root.sh "$root" "$(target_triplet "$arch")-g++" -dumpversion |
    cut -d . -f 1)
  sysroot=$(packaging/environment/fetch_sysroot.sh "$arch" "$release" "$gcc_major")
else
  sysroot=$(packaging/environment/musl_runtime.sh "$arch" --root "$root")
fi
packaging/environment/in_root.sh "$root" sh -ec \
  'rm -rf "build-$1" && cmake --preset "$1" -DIFREPORT_SYSROOT="$2" > /dev/null && cmake --build "build-$1" > /dev/null' \
  _ "$preset" "$sysroot"
echo "build-$preset"
