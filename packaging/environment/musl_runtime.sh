#!/usr/bin/env bash
# Builds the C and C++ runtime of musl and LLVM for one architecture of
# packaging/environment/targets.txt from the source packages of a Debian release, and prints the
# folder that holds it (its root/ is a sysroot: usr/include/, usr/lib/ with crt1.o, rcrt1.o,
# crti.o, crtn.o, libc.a, libc++.a, libc++abi.a, libunwind.a and libclang_rt.builtins.a; its
# sources file names every source package with its version and the SHA-256 of its .dsc and of
# each file the .dsc lists; its release file names the release, its flags file clang's flags).
#
# The table gives everything that differs between targets: the LLVM triple (musl), the CPU
# baseline (cpu) and the float ABI (float), whose soft means no floating-point instruction at
# all, the C library's start-up included, for router kernels built without the FPU emulator and
# CPUs without an FPU. Debian has no such runtime for them, and its glibc and libstdc++ cannot be
# rebuilt so without a whole GCC bootstrap; musl and LLVM's runtimes can, with Debian's clang:
# musl (the C library of OpenWrt's and Alpine's userland), compiler-rt's builtins, libunwind,
# libc++abi and libc++. The kernel's UAPI headers come from the release's linux-libc-dev, whose
# asm headers of the target's Debian multiarch folder serve it.
#
# usage: packaging/environment/musl_runtime.sh ARCH [--root ROOT] [--headers SYSROOT] [--sources FILE] [--key|--resolve]
#   ARCH is any architecture of targets.txt; the release is that of its runtime column. The
#   sources are those the release's archive serves today (RELEASE, RELEASE-updates and
#   RELEASE-security of the machine's mirrors), or with --sources exactly those that FILE names,
#   a file as the runtime's own sources file (a buildinfo's), from the archives of
#   IFREPORT_ARCHIVE (debian_archive.sh). The sources are fetched here; the compiler is the clang
#   of the release's build root (build_root.sh), or of ROOT, a root of that release, in which the
#   build runs (musl_build.sh). The kernel headers come from --headers, the folder of a sysroot of
#   the release whose linux-libc-dev holds the target's asm headers (fetch_sysroot.sh), or else
#   from the amd64 one that fetch_sysroot.sh fetches today. The build is kept in IFREPORT_CACHE
#   (default /var/cache/ifreport) under musl/ARCH-KEY, KEY being the SHA-256 of these scripts and
#   in_root.sh, the project's patches, the target's triple and flags, the versions of the root's
#   compiler, build tools, dpkg-source, patch and Python, the sources' .dsc files and the kernel
#   headers: the same inputs never build it again. With --key it prints KEY and builds nothing;
#   with --resolve, the sources file of the sources it would build from, which it fetches.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arch=${1:?usage: musl_runtime.sh ARCH [--root ROOT] [--headers SYSROOT] [--sources FILE]}
shift
build_root='' headers_sysroot='' pinned_sources='' print_key='' print_sources=''
while [ $# -gt 0 ]; do
  case "$1" in
    --key) print_key=yes && shift && continue ;;
    --resolve) print_sources=yes && shift && continue ;;
    --root) build_root=$2 ;;
    --headers) headers_sysroot=$2 ;;
    --sources) pinned_sources=$(realpath "$2") ;;
    *) echo "musl_runtime.sh: unknown option $1" >&2; exit 1 ;;
  esac
  shift 2
done
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
fail() {
  echo "musl_runtime.sh: $*" >&2
  exit 1
}
source "$here/targets.sh"
release=$(runtime_release "$arch") || fail "$arch is not in targets.txt"
llvm_version=$(llvm_version "$release") || fail "releases.txt names no LLVM version of $release"
target=$(target_field "$arch" musl)
flags=$(musl_flags "$arch")
# The folder of the target's asm headers in Debian's multiarch layout of linux-libc-dev: its GNU
# triplet, or, for an architecture that Debian does not build (big-endian MIPS, 32-bit PowerPC),
# the GNU form of its musl triple, of the n64 ABI for MIPS64.
asm_folder=$(target_triplet "$arch") || asm_folder=${target/-musl/-gnu}
case "$asm_folder" in mips64*-gnu) asm_folder+=abi64 ;; esac
[ -n "$build_root" ] || build_root=$(bash "$here/build_root.sh" "$release")
# Runs a command where the runtime is compiled.
compile_side() {
  bash "$here/in_root.sh" "$build_root" "$@"
}
llvm_bin=/usr/lib/llvm-$llvm_version/bin
compile_side sh -c 'for tool in clang clang++ ld.lld llvm-ar llvm-ranlib; do [ -x "$1/$tool" ] || exit 1; done' _ "$llvm_bin" ||
  fail "no clang, lld and llvm tools in $llvm_bin${build_root:+ of $build_root} (packages clang-$llvm_version, lld-$llvm_version, llvm-$llvm_version)"
source "$here/debian_archive.sh"
source "$here/cache_entries.sh"

packages=(musl "llvm-toolchain-$llvm_version")
sources_dir=$cache/musl/sources
mkdir -p "$sources_dir"
declare -A version=() upstream=()
if [ -n "$pinned_sources" ]; then
  state=$cache/apt/rebuild-$release-source
  debian_hold "$state"
  debian_rebuild_apt_state "$state" amd64 "$release" deb-src
  while read -r package pinned_version from; do
    version[$package]=$pinned_version
    [ "$from" != upstream ] || upstream[$package]=yes
  done < <(python3 -B "$here/../artefacts/buildinfo.py" sources "$pinned_sources")
  for package in "${packages[@]}"; do
    [ -n "${version[$package]:-}" ] || fail "$pinned_sources names no version of $package"
  done
else
  # The newest version the archive serves.
  state=$(debian_view_folder "$cache/musl/apt-sources-$release")
  debian_hold "$state"
  debian_source_state "$state" "$release"
  for package in "${packages[@]}"; do
    version[$package]=$(debian_source_version "$state/apt.conf" "$package")
    [ -n "${version[$package]}" ] || fail "the archive serves no source package $package"
  done
fi
# A source package whose .dsc and Debian changes the archive does not serve (as this mirror does
# not serve trixie's LLVM toolchain) is built from its upstream tarball alone: the
# .orig.tar.* that the release's signed Sources index lists, at the SHA-256 it records there. The
# sources file names such packages in Upstream-Only, so that a rebuild takes the same files.
# Fetches the upstream tarball of PACKAGE at its version into the sources folder, from the first
# archive of the apt state that serves it, checked against the index's SHA-256; prints its path.
fetch_upstream() {
  local package=$1 directory='' sum size file='' base
  read -r sum size file directory < <(debian_upstream_tarball "$state/apt.conf" "$package" "${version[$package]}") || true
  [ -n "$directory" ] && [ -n "$file" ] ||
    fail "the archive's index lists no upstream tarball of $package ${version[$package]}"
  if [ ! -f "$sources_dir/$file" ] || [ "$(sha256sum < "$sources_dir/$file" | cut -d ' ' -f 1)" != "$sum" ]; then
    rm -f "$sources_dir/$file"
    for base in $(sed -nE 's/^deb-src (\[[^]]*\] )?([^ ]+) .*/\2/p' "$state/sources.list" | awk '!seen[$0]++'); do
      /usr/lib/apt/apt-helper -qq download-file "${base%/}/$directory/$file" "$sources_dir/$file.partial" \
        "SHA256:$sum" > /dev/null 2>&1 && mv "$sources_dir/$file.partial" "$sources_dir/$file" && break
      rm -f "$sources_dir/$file.partial"
    done
    [ -f "$sources_dir/$file" ] || fail "no archive serves $file of $package ${version[$package]}"
  fi
  echo "$sources_dir/$file"
}
# The sources file: every source package at its version, then the SHA-256 and size of each .dsc
# and of every file it lists (of the upstream tarball alone for an Upstream-Only package), as a
# buildinfo records them.
declare -A dsc=()
sources_text="Sources:"$'\n'
checksums="Checksums-Sha256:"$'\n'
# The project's own patches of a source package, in patches/PACKAGE/, applied in their order.
patches=()
for package in "${packages[@]}"; do
  for patch in "$here/patches/$package"/*.patch; do
    [ ! -f "$patch" ] || patches+=("$patch")
  done
done
key_input="$(cat "$0" "$here/musl_build.sh" "$here/in_root.sh" ${patches[@]+"${patches[@]}"} | sha256sum | cut -d ' ' -f 1) $arch $target $flags"
# The root's tools that take part: the compiler and the build tools, and those that unpack and
# patch the sources (dpkg-source, patch) and configure LLVM's runtimes (Python).
key_input+=" $(compile_side sh -c 'dpkg-query -W -f "\${Package}=\${Version} " "$@" "python3*-minimal"' _ \
  "clang-$llvm_version" "lld-$llvm_version" "llvm-$llvm_version" "libclang-common-$llvm_version-dev" \
  cmake ninja-build make dpkg-dev patch)"
for package in "${packages[@]}"; do
  separator=,
  [ "$package" = "${packages[-1]}" ] && separator=
  sources_text+=" $package (= ${version[$package]})$separator"$'\n'
  if [ -z "${upstream[$package]:-}" ] &&
    dsc[$package]=$( (debian_fetch_source "$state/apt.conf" "$sources_dir" "$package" "${version[$package]}") 2> /dev/null); then
    dsc_sum=$(sha256sum "${dsc[$package]}" | cut -d ' ' -f 1)
    checksums+=" $dsc_sum $(stat -L -c %s "${dsc[$package]}") $(basename "${dsc[$package]}")"$'\n'
    while read -r sum size file; do
      [ "$(sha256sum "$sources_dir/$file" | cut -d ' ' -f 1)" = "$sum" ] ||
        fail "$file does not match $(basename "${dsc[$package]}")"
      checksums+=" $sum $size $file"$'\n'
    done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "${dsc[$package]}")
  else
    [ -n "${upstream[$package]:-}" ] || [ -z "$pinned_sources" ] ||
      fail "the archive does not serve the source package $package=${version[$package]}"
    upstream[$package]=yes
    dsc[$package]=$(fetch_upstream "$package")
    dsc_sum=$(sha256sum < "${dsc[$package]}" | cut -d ' ' -f 1)
    echo "musl_runtime.sh: the archive serves no .dsc of $package ${version[$package]}:" \
      "built from its upstream tarball $(basename "${dsc[$package]}") alone, without Debian's changes" >&2
    checksums+=" $dsc_sum $(stat -L -c %s "${dsc[$package]}") $(basename "${dsc[$package]}")"$'\n'
  fi
  key_input+=" $dsc_sum"
done
[ ${#upstream[@]} -eq 0 ] || sources_text+="Upstream-Only: $(printf '%s\n' "${!upstream[@]}" | LC_ALL=C sort | paste -s -d ' ')"$'\n'
sources_text+=$checksums
[ -z "$print_sources" ] || { printf %s "$sources_text"; exit 0; }
if [ -n "$pinned_sources" ] && [ "$sources_text" != "$(cat "$pinned_sources")"$'\n' ]; then
  diff <(printf %s "$sources_text") "$pinned_sources" >&2 || true
  fail "the source packages fetched are not those of $pinned_sources"
fi
# The kernel's UAPI headers: the release's linux-libc-dev.
[ -n "$headers_sysroot" ] || headers_sysroot=$(bash "$here/fetch_sysroot.sh" amd64 "$release" \
  "$(compile_side g++ -dumpversion | cut -d . -f 1)")
headers=$headers_sysroot/root/usr/include
[ -d "$headers/$asm_folder/asm" ] || fail "$headers_sysroot has no asm headers in $asm_folder"
key_input+=" $(cd "$headers" && find -L linux asm-generic "$asm_folder/asm" -type f | LC_ALL=C sort |
  xargs sha256sum | sha256sum | cut -d ' ' -f 1)"
key=$(printf %s "$key_input" | sha256sum | cut -c 1-16)
[ -z "$print_key" ] || { echo "$key"; exit 0; }
out=$cache/musl/$arch-$key
if [ -f "$out/complete" ]; then
  cache_used "$out"
  echo "$out"
  exit 0
fi

work=$(mktemp -d "$cache/musl/build-$arch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Of an upstream tarball, only the parts that the runtime builds from are unpacked: LLVM's is
# some 2 GB whole.
for package in "${packages[@]}"; do
  if [ -n "${upstream[$package]:-}" ]; then
    mkdir -p "$work/$package"
    top=$(basename "${dsc[$package]}")
    top=${top%.orig.tar.*}
    parts=("$top/*")
    case "$package" in
      llvm-toolchain-*) parts=() && for part in runtimes libcxx libcxxabi libunwind compiler-rt cmake llvm/cmake llvm/utils third-party; do
          parts+=("$top/$part/*")
        done ;;
    esac
    tar -xf "${dsc[$package]}" -C "$work/$package" --strip-components=1 --wildcards "${parts[@]}"
  else
    compile_side dpkg-source --no-check -x "${dsc[$package]}" "$work/$package" > /dev/null
  fi
done
for patch in ${patches[@]+"${patches[@]}"}; do
  package=$(basename "$(dirname "$patch")")
  compile_side patch -s -p1 -d "$work/$package" -i "$patch"
  echo "$package $(basename "$patch")" >> "$work/patches"
done
echo "musl_runtime.sh: musl ${version[musl]} and LLVM's runtimes ${version[llvm-toolchain-$llvm_version]}" \
  "for $target, in $build_root" >&2
compile_side bash "$here/musl_build.sh" "$work" "$target" "$flags" "$headers" "$asm_folder" "$llvm_version"
printf %s "$sources_text" > "$work/sources"
# The flags, which the static build against it compares with its own (cmake/MuslRuntime.cmake).
echo "$flags" > "$work/flags"
echo "$release" > "$work/release"
rm -rf "$out"
mkdir -p "$out"
mv "$work/root" "$work/files" "$work/licences" "$work/configuration" "$work/sources" "$work/release" "$work/flags" "$out/"
touch "$out/complete"
cache_used "$out"
cache_prune "$cache/musl/$arch" "$out"
echo "$out"
