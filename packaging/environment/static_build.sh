#!/usr/bin/env bash
# Builds the static binary of one architecture by its preset, against the runtime that
# packaging/environment/targets.txt names for it, in the build root of that runtime's release
# (packaging/environment/build_root.sh) with that release's compiler: for glibc:RELEASE, the
# sysroot that packaging/environment/fetch_sysroot.sh fetches for the root's compiler; for
# musl:RELEASE, the runtime that packaging/environment/musl_runtime.sh builds from the release's
# sources. Prints the build folder. The release builds every architecture so
# (packaging/release.sh).
#
# usage: packaging/environment/static_build.sh [--pins BUILDINFO] ARCH [PRESET]
# With --pins, the root, the sysroot and the runtime are made of exactly the versions that a
# release's buildinfo records (ifreport-VERSION.buildinfo, which its notices and SBOMs name), from
# the archives of IFREPORT_ARCHIVE (packaging/environment/debian_archive.sh; by default this
# machine's mirrors): the binary is then that release's, bit for bit, once stripped as the release
# strips it. A recorded version that the archive no longer serves is named, and nothing is built.
# Without it, they are of the versions that the archive serves today.
# With PRESET, a glibc preset of an architecture whose table runtime is musl (static-mipsel), it
# builds that one instead, against the glibc of the architecture's .deb release: a hard-float
# binary that CI uses to show what a kernel without FP support does with one. Needs root.
set -euo pipefail
cd "$(dirname "$0")/../.."
buildinfo=''
if [ "${1:-}" = --pins ]; then
  buildinfo=$(realpath "${2:?static_build.sh: --pins BUILDINFO}")
  shift 2
fi
arch=${1:?usage: packaging/environment/static_build.sh [--pins BUILDINFO] ARCH [PRESET]}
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
pins=''
if [ -n "$buildinfo" ]; then
  cache=${IFREPORT_CACHE:-/var/cache/ifreport}
  fail() {
    echo "static_build.sh: $*" >&2
    exit 1
  }
  source packaging/environment/debian_archive.sh
  pins=$(mktemp -d)
  trap 'rm -rf "$pins"' EXIT
  python3 -B packaging/artefacts/buildinfo.py pins "$buildinfo" "$pins" > "$pins/all" ||
    fail "$buildinfo cannot be read"
  # What this binary is made of: its release's root, and its glibc sysroot, or its musl runtime
  # with the kernel headers of the release's amd64 sysroot.
  if [ "$kind" = glibc ]; then wanted=("root $release" "sysroot $release $arch"); else
    wanted=("root $release" "runtime $release $arch" "sysroot $release amd64"); fi
  for entry in "${wanted[@]}"; do
    read -r want_kind want_release want_arch <<< "$entry"
    awk -v kind="$want_kind" -v release="$want_release" -v arch="$want_arch" \
      '$1 == kind && $2 == release && (arch == "" || $3 == arch)' "$pins/all"
  done > "$pins/lists"
  [ "$(wc -l < "$pins/lists")" -eq "${#wanted[@]}" ] ||
    fail "$(basename "$buildinfo") does not record the root, sysroot and runtime of ifreport-$arch"
  mapfile -t missing < <(debian_unserved_pins "$pins/lists" "$(python3 -B packaging/artefacts/buildinfo.py field "$buildinfo" Build-Architecture)" | sort -u)
  if [ ${#missing[@]} -gt 0 ]; then
    printf 'static_build.sh: no longer served: %s\n' "${missing[@]}" >&2
    fail "$(debian_rebuild_archives | paste -s -d ' ') does not serve ${#missing[@]} of the versions that ifreport-$arch was built from; nothing was built"
  fi
fi
root=$(packaging/environment/build_root.sh "$release" ${pins:+"$pins/root-$release"})
if [ "$kind" = glibc ]; then
  gcc_major=$(packaging/environment/in_root.sh "$root" "$(target_triplet "$arch")-g++" -dumpversion |
    cut -d . -f 1)
  sysroot=$(packaging/environment/fetch_sysroot.sh "$arch" "$release" "$gcc_major" \
    ${pins:+"$pins/sysroot-$release-$arch"})
else
  headers=()
  if [ -n "$pins" ]; then
    gcc_major=$(packaging/environment/in_root.sh "$root" g++ -dumpversion | cut -d . -f 1)
    headers=(--headers "$(packaging/environment/fetch_sysroot.sh amd64 "$release" "$gcc_major" "$pins/sysroot-$release-amd64")")
  fi
  sysroot=$(packaging/environment/musl_runtime.sh "$arch" --root "$root" "${headers[@]}" \
    ${pins:+--sources "$pins/runtime-$arch"})
fi
packaging/environment/in_root.sh "$root" sh -ec \
  'rm -rf "build-$1" && cmake --preset "$1" -DIFREPORT_SYSROOT="$2" > /dev/null && cmake --build "build-$1" > /dev/null' \
  _ "$preset" "$sysroot"
echo "build-$preset"
