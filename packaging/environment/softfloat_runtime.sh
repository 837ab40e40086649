#!/usr/bin/env bash
# Builds the soft-float C and C++ runtime of a 32-bit MIPS router target from the Debian release's
# own source packages, and prints the folder that holds it (its root/ is a sysroot: usr/include/,
# usr/lib/ with crt1.o, crti.o, crtn.o, libc.a, libc++.a, libc++abi.a, libunwind.a and
# libclang_rt.builtins.a; its sources file names every source package with its version and the
# SHA-256 of its .dsc and of each file the .dsc lists).
#
# Router kernels are built without the FPU emulator, so a binary for them must execute no
# floating-point instruction at all, its C library's start-up included; Debian has no soft-float
# runtime for MIPS, and its glibc and libstdc++ cannot be rebuilt soft-float without a whole GCC
# bootstrap. musl and LLVM's runtimes can, with Debian's clang: musl (the C library of OpenWrt's
# own userland), compiler-rt's builtins (the soft-float arithmetic), libunwind, libc++abi and
# libc++. The kernel's UAPI headers come from the release's linux-libc-dev of mipsel, whose asm
# headers serve either byte order.
#
# usage: packaging/environment/softfloat_runtime.sh ARCH [--root ROOT] [--headers SYSROOT] [--sources FILE]
#   ARCH is mips (big-endian) or mipsel, both o32 MIPS32r2. The sources are those the release's
#   archive serves today (RELEASE, RELEASE-updates and RELEASE-security of the machine's
#   mirrors), or with --sources exactly those that FILE names, a file as the runtime's own sources
#   file (a buildinfo's), from the archives of IFREPORT_ARCHIVE (debian_archive.sh). The
#   sources are fetched here; the compiler is this machine's, or with --root that of a build
#   root (build_root.sh), in which the build then runs (softfloat_build.sh). The kernel headers
#   come from --headers, the folder of a mipsel sysroot (fetch_sysroot.sh), or else from the one
#   that fetch_sysroot.sh fetches today. The build is kept in IFREPORT_CACHE (default
#   /var/cache/ifreport) under softfloat/ARCH-KEY, KEY being the SHA-256 of these scripts, the
#   versions of the compiler and the build tools, the sources' .dsc files and the kernel
#   headers: the same inputs never build it again, wherever the compiler runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arch=${1:?usage: softfloat_runtime.sh ARCH [--root ROOT] [--headers SYSROOT] [--sources FILE]}
shift
build_root='' headers_sysroot='' pinned_sources=''
while [ $# -gt 0 ]; do
  case "$1" in
    --root) build_root=$2 ;;
    --headers) headers_sysroot=$2 ;;
    --sources) pinned_sources=$(realpath "$2") ;;
    *) echo "softfloat_runtime.sh: unknown option $1" >&2; exit 1 ;;
  esac
  shift 2
done
release=bookworm
llvm_version=14
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
fail() {
  echo "softfloat_runtime.sh: $*" >&2
  exit 1
}
case "$arch" in
  mips) target=mips-linux-musl ;;
  mipsel) target=mipsel-linux-musl ;;
  *) fail "no soft-float runtime for $arch (mips or mipsel)" ;;
esac
# Runs a command where the runtime is compiled.
compile_side() {
  if [ -n "$build_root" ]; then
    bash "$here/in_root.sh" "$build_root" "$@"
  else
    "$@"
  fi
}
llvm_bin=/usr/lib/llvm-$llvm_version/bin
compile_side sh -c 'for tool in clang clang++ ld.lld llvm-ar llvm-ranlib; do [ -x "$1/$tool" ] || exit 1; done' _ "$llvm_bin" ||
  fail "no clang, lld and llvm tools in $llvm_bin${build_root:+ of $build_root} (packages clang-$llvm_version, lld-$llvm_version, llvm-$llvm_version)"
source "$here/debian_archive.sh"

packages=(musl "llvm-toolchain-$llvm_version")
sources_dir=$cache/softfloat/sources
mkdir -p "$sources_dir"
declare -A version=()
if [ -n "$pinned_sources" ]; then
  state=$cache/apt/rebuild-$release-source
  debian_rebuild_apt_state "$state" amd64 "$release" deb-src
  while read -r package pinned_version; do
    version[$package]=$pinned_version
  done < <(sed -nE 's/^ ([^ ]+) \(= ([^)]+)\),?$/\1 \2/p' "$pinned_sources")
  for package in "${packages[@]}"; do
    [ -n "${version[$package]:-}" ] || fail "$pinned_sources names no version of $package"
  done
else
  # The newest version the archive serves.
  state=$cache/softfloat/apt-sources
  debian_source_state "$state" "$release"
  for package in "${packages[@]}"; do
    version[$package]=$(debian_source_version "$state/apt.conf" "$package")
    [ -n "${version[$package]}" ] || fail "the archive serves no source package $package"
  done
fi
# A rebuild checks each .dsc and its files against the SHA-256 that were recorded, below.
dsc_of() {
  debian_fetch_source "$state/apt.conf" "$sources_dir" "$1" "${version[$1]}"
}
# The sources file: every source package at its version, then the SHA-256 and size of each .dsc
# and of every file it lists, as a buildinfo records them.
declare -A dsc=()
sources_text="Sources:"$'\n'
checksums="Checksums-Sha256:"$'\n'
key_input="$(cat "$0" "$here/softfloat_build.sh" | sha256sum | cut -d ' ' -f 1) $arch"
key_input+=" $(compile_side dpkg-query -W -f '${Package}=${Version} ' "clang-$llvm_version" \
  "lld-$llvm_version" "llvm-$llvm_version" "libclang-common-$llvm_version-dev" cmake ninja-build make)"
for package in "${packages[@]}"; do
  dsc[$package]=$(dsc_of "$package")
  dsc_sum=$(sha256sum "${dsc[$package]}" | cut -d ' ' -f 1)
  separator=,
  [ "$package" = "${packages[-1]}" ] && separator=
  sources_text+=" $package (= ${version[$package]})$separator"$'\n'
  checksums+=" $dsc_sum $(stat -L -c %s "${dsc[$package]}") $(basename "${dsc[$package]}")"$'\n'
  while read -r sum size file; do
    [ "$(sha256sum "$sources_dir/$file" | cut -d ' ' -f 1)" = "$sum" ] ||
      fail "$file does not match $(basename "${dsc[$package]}")"
    checksums+=" $sum $size $file"$'\n'
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "${dsc[$package]}")
  key_input+=" $dsc_sum"
done
sources_text+=$checksums
if [ -n "$pinned_sources" ] && [ "$sources_text" != "$(cat "$pinned_sources")"$'\n' ]; then
  diff <(printf %s "$sources_text") "$pinned_sources" >&2 || true
  fail "the source packages fetched are not those of $pinned_sources"
fi
# The kernel's UAPI headers: the release's linux-libc-dev, from the mipsel sysroot.
[ -n "$headers_sysroot" ] || headers_sysroot=$(bash "$here/fetch_sysroot.sh" mipsel 12)
headers=$headers_sysroot/root/usr/include
key_input+=" $(cd "$headers" && find linux asm-generic mipsel-linux-gnu/asm -type f | LC_ALL=C sort |
  xargs sha256sum | sha256sum | cut -d ' ' -f 1)"
key=$(printf %s "$key_input" | sha256sum | cut -c 1-16)
out=$cache/softfloat/$arch-$key
if [ -f "$out/complete" ]; then
  echo "$out"
  exit 0
fi

work=$(mktemp -d "$cache/softfloat/build-$arch.XXXXXX")
trap 'rm -rf "$work"' EXIT
for package in "${packages[@]}"; do
  compile_side dpkg-source --no-check -x "${dsc[$package]}" "$work/$package" > /dev/null
done
echo "softfloat_runtime.sh: musl ${version[musl]} and LLVM's runtimes ${version[llvm-toolchain-$llvm_version]}" \
  "for $target${build_root:+, in $build_root}" >&2
compile_side bash "$here/softfloat_build.sh" "$work" "$target" "$headers" "$llvm_version"
printf %s "$sources_text" > "$work/sources"
rm -rf "$out"
mkdir -p "$out"
mv "$work/root" "$work/files" "$work/licences" "$work/sources" "$out/"
touch "$out/complete"
# Older builds of this architecture go: their inputs have moved on.
for old in "$cache/softfloat/$arch"-*; do
  [ "$old" = "$out" ] || rm -rf "$old"
done
echo "$out"
