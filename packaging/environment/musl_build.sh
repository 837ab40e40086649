#!/usr/bin/env bash
# Compiles the musl runtime of packaging/environment/musl_runtime.sh from the source packages it
# unpacked into WORK (WORK/musl, WORK/llvm-toolchain-N), with the clang of wherever it
# runs: this machine, or the release's build root (packaging/environment/in_root.sh). Installs
# into WORK/root and writes, beside it, WORK/files/SOURCE (the paths under root/ that each source
# package installed, one a line) and WORK/licences/SOURCE/ (its licence texts and Debian's
# copyright file), which the SBOMs and notices read.
#
# WORK/configuration says, a line "SOURCE: WHAT" each, what of each source package the runtime
# holds, and which of the project's patches (WORK/patches) it was built with.
#
# usage: packaging/environment/musl_build.sh WORK TARGET FLAGS HEADERS ASM LLVM_VERSION
#   TARGET   the LLVM triple of the target (the musl column of targets.txt)
#   FLAGS    the compiler flags of its CPU baseline and float ABI (targets.sh's musl_flags)
#   HEADERS  the usr/include of a sysroot whose linux-libc-dev gives the kernel's UAPI, with the
#            target's asm headers in HEADERS/ASM/asm
set -euo pipefail
work=$1
target=$2
flags=$3
headers=$4
asm=$5
llvm_version=$6
llvm_bin=/usr/lib/llvm-$llvm_version/bin
export PATH=$llvm_bin:$PATH
jobs=$(nproc)
root=$work/root
mkdir -p "$root" "$work/files" "$work/licences"
fail() {
  echo "musl_build.sh: $*" >&2
  exit 1
}
# Where the sources were unpacked is mapped out of the objects, so that the runtime's bytes do not
# depend on the cache's path.
map="-ffile-prefix-map=$work=/usr/src/ifreport-musl"
cc="clang --target=$target $flags $map"
# The paths under root/ that are there now, one a line, sorted.
installed() {
  (cd "$root" && find . \( -type f -o -type l \) -printf '/%P\n' | LC_ALL=C sort)
}

echo "musl_build.sh: musl for $target" >&2
mkdir "$work/musl-build"
(cd "$work/musl-build" && CC=$cc AR=llvm-ar RANLIB=llvm-ranlib "$work/musl/configure" --target="$target" \
  --prefix=/usr --disable-shared > configure.log 2>&1 && make -j"$jobs" > make.log 2>&1 &&
  make DESTDIR="$root" install > install.log 2>&1) ||
  { tail -n 30 "$work/musl-build"/*.log >&2; fail "musl did not build"; }
installed > "$work/files/musl"
# Trixie's asm headers are links into /usr/lib/linux/uapi: the copy holds what they lead to.
cp -rL "$headers/linux" "$headers/asm-generic" "$root/usr/include/"
cp -rL "$headers/$asm/asm" "$root/usr/include/asm"
installed > "$work/before-llvm"

llvm=$work/llvm-toolchain-$llvm_version
echo "musl_build.sh: compiler-rt's builtins" >&2
# compiler-rt's own build chooses the builtins of the target: the 128-bit float ones of n64, say,
# and no bfloat16 ones where the target has no such type.
cmake -G Ninja -S "$llvm/compiler-rt/lib/builtins" -B "$work/builtins" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_ASM_COMPILER=clang -DCMAKE_C_COMPILER_TARGET="$target" \
  -DCMAKE_ASM_COMPILER_TARGET="$target" -DCMAKE_SYSROOT="$root" -DCMAKE_C_FLAGS="$flags $map" \
  -DCMAKE_ASM_FLAGS="$flags $map" -DCMAKE_TRY_COMPILE_TARGET_TYPE=STATIC_LIBRARY \
  -DCMAKE_AR="$llvm_bin/llvm-ar" -DCMAKE_RANLIB="$llvm_bin/llvm-ranlib" \
  -DCOMPILER_RT_DEFAULT_TARGET_ONLY=ON -DCOMPILER_RT_BAREMETAL_BUILD=OFF \
  -DLLVM_ENABLE_PER_TARGET_RUNTIME_DIR=ON > "$work/builtins.log" 2>&1 &&
  ninja -C "$work/builtins" -j "$jobs" >> "$work/builtins.log" 2>&1 ||
  { tail -n 40 "$work/builtins.log" >&2; fail "compiler-rt's builtins did not build"; }
builtins=$(find "$work/builtins" -name 'libclang_rt.builtins*.a')
[ "$(wc -l <<< "$builtins")" -eq 1 ] || fail "compiler-rt's build made no single builtins archive: $builtins"
cp "$builtins" "$root/usr/lib/libclang_rt.builtins.a"

echo "musl_build.sh: libunwind, libc++abi and libc++" >&2
# libc++ holds only what the program links: it includes no header of localization (and so of
# iostreams), wide characters, Unicode, the random device, the time zone database or the
# filesystem library, and the build of each costs minutes on every target.
libcxx_without=(LOCALIZATION WIDE_CHARACTERS UNICODE RANDOM_DEVICE TIME_ZONE_DATABASE FILESYSTEM)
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
  -DLIBUNWIND_USE_COMPILER_RT=ON $(printf -- '-DLIBCXX_ENABLE_%s=OFF ' "${libcxx_without[@]}") \
  -DLIBCXX_INSTALL_MODULES=OFF -DLIBCXX_INCLUDE_TESTS=OFF -DLIBCXX_INCLUDE_BENCHMARKS=OFF -DLIBCXXABI_INCLUDE_TESTS=OFF -DLIBUNWIND_INCLUDE_TESTS=OFF \
  -DLLVM_INCLUDE_TESTS=OFF -DLLVM_INCLUDE_DOCS=OFF > "$work/runtimes.log" 2>&1 &&
  DESTDIR=$root ninja -C "$work/runtimes-build" -j "$jobs" install >> "$work/runtimes.log" 2>&1 ||
  { tail -n 40 "$work/runtimes.log" >&2; fail "LLVM's runtimes did not build"; }
rm -f "$root/usr/lib/libc++experimental.a"
installed | LC_ALL=C comm -13 "$work/before-llvm" - > "$work/files/llvm-toolchain-$llvm_version"
rm "$work/before-llvm"
without=$(printf '%s\n' "${libcxx_without[@]}" | tr '[:upper:]_' '[:lower:] ' | paste -s -d , | sed 's/,/, /g')
# The project's patches that musl_runtime.sh applied, "SOURCE PATCH" a line.
patched() {
  local names
  names=$(awk -v package="$1" '$1 == package { print $2 }' "$work/patches" 2> /dev/null | paste -s -d , | sed 's/,/, /g')
  [ -z "$names" ] || echo "; with the project's patches $names"
}
{
  echo "musl: the static C library, for $target$(patched musl)"
  echo "llvm-toolchain-$llvm_version: compiler-rt's builtins, and libunwind, libc++abi and libc++ as" \
    "static libraries, for $target; libc++ without $without$(patched "llvm-toolchain-$llvm_version")"
} > "$work/configuration"

# The licences: musl's MIT text, the Apache 2.0 with LLVM's exception of each of LLVM's runtimes
# (their legacy parts name each library), and each package's Debian copyright file.
mkdir -p "$work/licences/musl" "$work/licences/llvm-toolchain-$llvm_version"
cp "$work/musl/COPYRIGHT" "$work/musl/debian/copyright" "$work/licences/musl/"
# Built from its upstream tarball alone, LLVM has no Debian copyright file.
[ ! -f "$llvm/debian/copyright" ] || cp "$llvm/debian/copyright" "$work/licences/llvm-toolchain-$llvm_version/"
for runtime in libcxx libcxxabi libunwind compiler-rt; do
  cp "$llvm/$runtime/LICENSE.TXT" "$work/licences/llvm-toolchain-$llvm_version/$runtime-LICENSE.TXT"
done
