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
# usage: packaging/environment/softfloat_runtime.sh ARCH
#   ARCH is mips (big-endian) or mipsel, both o32 MIPS32r2. The sources are those the release's
#   archive serves today (RELEASE, RELEASE-updates and RELEASE-security of the machine's
#   mirrors). The build is kept in IFREPORT_CACHE (default /var/cache/ifreport) under
#   softfloat/ARCH-KEY, KEY being the SHA-256 of this script, the compiler's version, the
#   sources' .dsc files and the kernel headers: the same inputs never build it again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
arch=${1:?usage: softfloat_runtime.sh ARCH}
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
flags="-march=mips32r2 -msoft-float"
llvm_bin=/usr/lib/llvm-$llvm_version/bin
for tool in clang clang++ ld.lld llvm-ar llvm-ranlib; do
  [ -x "$llvm_bin/$tool" ] || fail "no $llvm_bin/$tool (packages clang-$llvm_version, lld-$llvm_version, llvm-$llvm_version)"
done
export PATH=$llvm_bin:$PATH
source "$here/debian_archive.sh"

# The source packages, at the newest version the archive serves.
state=$cache/softfloat/apt-sources
sources_dir=$cache/softfloat/sources
mkdir -p "$sources_dir"
debian_empty_state "$state"
mirror=$(debian_mirror)
security=$(debian_security_mirror)
[ -n "$mirror" ] && [ -n "$security" ] || fail "no Debian mirror and security mirror in the apt sources"
{
  for suite in "$release" "$release-updates"; do
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
  done
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $security $release-security main"
} > "$state/sources.list"
debian_update_state "$state" amd64 "the source packages of $release"
packages=(musl "llvm-toolchain-$llvm_version")
declare -A version=()
for package in "${packages[@]}"; do
  version[$package]=$(APT_CONFIG=$state/apt.conf apt-cache showsrc --only-source "$package" |
    sed -n 's/^Version: //p' | sort -V | tail -n 1)
  [ -n "${version[$package]}" ] || fail "the archive serves no source package $package"
done
# The .dsc of PACKAGE at its version, fetched with its files unless they are here already; apt
# checks each against the signed index it comes from.
dsc_of() {
  local package=$1 v=${version[$1]}
  local dsc=$sources_dir/${package}_${v#*:}.dsc
  if [ ! -s "$dsc" ]; then
    (cd "$sources_dir" && APT_CONFIG=$state/apt.conf apt-get -qq source --download-only "$package=$v" > /dev/null) ||
      fail "the archive does not serve the source package $package=$v"
  fi
  [ -s "$dsc" ] || fail "no $dsc after the download"
  echo "$dsc"
}
sources_text=
key_input="$(sha256sum "$0" | cut -d ' ' -f 1) $(clang --version | head -n 1) $arch"
declare -A dsc=()
for package in "${packages[@]}"; do
  dsc[$package]=$(dsc_of "$package")
  dsc_sum=$(sha256sum "${dsc[$package]}" | cut -d ' ' -f 1)
  sources_text+="Source: $package"$'\n'"Version: ${version[$package]}"$'\n'"Checksums-Sha256:"$'\n'
  sources_text+=" $dsc_sum $(stat -c %s "${dsc[$package]}") $(basename "${dsc[$package]}")"$'\n'
  while read -r sum size file; do
    [ "$(sha256sum "$sources_dir/$file" | cut -d ' ' -f 1)" = "$sum" ] ||
      fail "$file does not match $(basename "${dsc[$package]}")"
    sources_text+=" $sum $size $file"$'\n'
  done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "${dsc[$package]}")
  sources_text+=$'\n'
  key_input+=" $dsc_sum"
done
# The kernel's UAPI headers: the release's linux-libc-dev, from the mipsel sysroot.
headers=$(bash "$here/fetch_sysroot.sh" mipsel 12)/root/usr/include
key_input+=" $(cd "$headers" && find linux asm-generic mipsel-linux-gnu/asm -type f | LC_ALL=C sort |
  xargs sha256sum | sha256sum | cut -d ' ' -f 1)"
key=$(printf %s "$key_input" | sha256sum | cut -c 1-16)
out=$cache/softfloat/$arch-$key
if [ -s "$out/sources" ] && [ -f "$out/root/usr/lib/libc++.a" ]; then
  echo "$out"
  exit 0
fi

work=$(mktemp -d "$cache/softfloat/build-$arch.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root"
# Where the sources were unpacked is mapped out of the objects, so that the runtime's bytes do not
# depend on the cache's path.
map="-ffile-prefix-map=$work=/usr/src/ifreport-softfloat"
cc="clang --target=$target $flags $map"
for package in "${packages[@]}"; do
  dpkg-source --no-check -x "${dsc[$package]}" "$work/$package" > /dev/null
done

echo "softfloat_runtime.sh: musl ${version[musl]} for $target" >&2
mkdir "$work/musl-build"
(cd "$work/musl-build" && CC=$cc AR=llvm-ar RANLIB=llvm-ranlib "$work/musl/configure" --target="$target" \
  --prefix=/usr --disable-shared > configure.log 2>&1 && make -j"$(nproc)" > make.log 2>&1 &&
  make DESTDIR="$root" install > install.log 2>&1) ||
  { tail -n 30 "$work/musl-build"/*.log >&2; fail "musl did not build"; }
cp -a "$headers/linux" "$headers/asm-generic" "$root/usr/include/"
cp -a "$headers/mipsel-linux-gnu/asm" "$root/usr/include/asm"

llvm=$work/llvm-toolchain-$llvm_version
echo "softfloat_runtime.sh: compiler-rt's builtins ${version[llvm-toolchain-$llvm_version]}" >&2
mkdir "$work/builtins"
for source in "$llvm"/compiler-rt/lib/builtins/*.c; do
  echo "$source"
done | xargs -P "$(nproc)" -I {} sh -c 'o=$2/$(basename "$1" .c).o; '"$cc"' --sysroot='"$root"' -isystem '"$root"'/usr/include -O2 -fno-builtin -fvisibility=hidden -fomit-frame-pointer -c "$1" -o "$o"' _ {} "$work/builtins"
(cd "$work/builtins" && LC_ALL=C llvm-ar rcD "$root/usr/lib/libclang_rt.builtins.a" $(ls | LC_ALL=C sort))

echo "softfloat_runtime.sh: libunwind, libc++abi and libc++ ${version[llvm-toolchain-$llvm_version]}" >&2
cmake -G Ninja -S "$llvm/runtimes" -B "$work/runtimes-build" \
  -DLLVM_ENABLE_RUNTIMES="libunwind;libcxxabi;libcxx" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER_TARGET="$target" -DCMAKE_CXX_COMPILER_TARGET="$target" \
  -DCMAKE_ASM_COMPILER_TARGET="$target" -DCMAKE_SYSROOT="$root" \
  -DCMAKE_C_FLAGS="$flags $map" -DCMAKE_CXX_FLAGS="$flags $map" -DCMAKE_ASM_FLAGS="$flags $map" \
  -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY -DCMAKE_AR="$llvm_bin/llvm-ar" \
  -DCMAKE_RANLIB="$llvm_bin/llvm-ranlib" -DLIBUNWIND_ENABLE_SHARED=OFF \
  -DLIBCXXABI_ENABLE_SHARED=OFF -DLIBCXX_ENABLE_SHARED=OFF -DLIBCXX_HAS_MUSL_LIBC=ON \
  -DLIBCXXABI_USE_LLVM_UNWINDER=ON -DLIBCXXABI_USE_COMPILER_RT=ON -DLIBCXX_USE_COMPILER_RT=ON \
  -DLIBUNWIND_USE_COMPILER_RT=ON -DLIBCXX_ENABLE_FILESYSTEM=OFF -DLIBCXX_INCLUDE_TESTS=OFF \
  -DLIBCXX_INCLUDE_BENCHMARKS=OFF -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF \
  -DLLVM_INCLUDE_TESTS=OFF -DLLVM_INCLUDE_DOCS=OFF > "$work/runtimes.log" 2>&1 &&
  DESTDIR=$root ninja -C "$work/runtimes-build" install >> "$work/runtimes.log" 2>&1 ||
  { tail -n 40 "$work/runtimes.log" >&2; fail "LLVM's runtimes did not build"; }
rm -f "$root/usr/lib/libc++experimental.a"

printf %s "$sources_text" > "$root/../sources"
rm -rf "$out"
mkdir -p "$out"
mv "$root" "$work/sources" "$out/"
# Older builds of this architecture go: their inputs have moved on.
for old in "$cache/softfloat/$arch"-*; do
  [ "$old" = "$out" ] || rm -rf "$old"
done
echo "$out"
