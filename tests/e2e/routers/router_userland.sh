#!/usr/bin/env bash
# Builds the userland of the router guests for ARCH (mips or mipsel): BusyBox and iproute2's ip,
# from the source packages of the host's release as the archive serves them today, static
# against the routers' runtime (packaging/environment/musl_runtime.sh) with the triple, CPU
# baseline and float ABI that packaging/environment/targets.txt gives ARCH, so that they run on
# kernels without floating-point support, and with the clang of the runtime's release, in its
# build root (packaging/environment/build_root.sh). Debian has no big-endian MIPS, and its mipsel
# packages are hard float. Prints the folder that holds busybox and ip.
#
# BusyBox holds only the applets the guests' scripts use (guest_lib.sh, guest_init.sh); ip is
# built without the optional libraries (libmnl, libelf, libcap, SELinux), which the guests do not
# need. Kept in IFREPORT_CACHE (default /var/cache/ifreport) under router-userland/ARCH-KEY, KEY
# hashing this script, floating_point.sh and in_root.sh, the runtime's folder, the build root's and
# the sources' .dsc files.
#
# usage: router_userland.sh [--key] mips|mipsel [RUNTIME]   (--key prints KEY and builds nothing)
# RUNTIME is the runtime's folder (the release's, as its build folder names it); by default the
# one that musl_runtime.sh makes of what the archive serves today.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
print_key=
[ "${1:-}" != --key ] || { print_key=yes; shift; }
arch=$1
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
fail() {
  echo "router_userland.sh: $*" >&2
  exit 1
}
environment=$here/../../../packaging/environment
source "$environment/targets.sh"
source "$environment/debian_archive.sh"
source "$environment/cache_entries.sh"
is_musl "$arch" && [ "$(target_field "$arch" float)" = soft ] ||
  fail "no router userland for $arch: targets.txt gives it no soft-float musl runtime"
target=$(target_field "$arch" musl)
flags=$(musl_flags "$arch")
release=$(runtime_release "$arch")
llvm=$(llvm_version "$release")
runtime=${2:-$(bash "$environment/musl_runtime.sh" "$arch")}
[ -f "$runtime/complete" ] || fail "$runtime is not a runtime of musl_runtime.sh"
# The build root, by its key until the build needs it.
root_key=$(bash "$environment/build_root.sh" --key "$release")
# Runs a command in the build root, where the compiler is.
compile_side() {
  bash "$environment/in_root.sh" "$build_root" "$@"
}
# The sources are the host release's: the archive does not serve every source package of newer
# releases.
state=$(debian_view_folder "$cache/router-userland/apt-sources-$host_release")
sources=$cache/router-userland/sources
debian_hold "$state"
debian_source_state "$state" "$host_release"
key_input="$(cat "$0" "$here/floating_point.sh" "$environment/in_root.sh" | sha256sum | cut -d ' ' -f 1) $runtime $root_key $target $flags"
declare -A dsc=()
for package in busybox iproute2; do
  version=$(debian_source_version "$state/apt.conf" "$package")
  [ -n "$version" ] || fail "the archive serves no source package $package"
  dsc[$package]=$(debian_fetch_source "$state/apt.conf" "$sources" "$package" "$version")
  key_input+=" $(sha256sum < "${dsc[$package]}" | cut -d ' ' -f 1)"
done
key=$(printf %s "$key_input" | sha256sum | cut -c 1-16)
[ -z "$print_key" ] || { echo "$key"; exit 0; }
out=$cache/router-userland/$arch-$key
build_root=$(bash "$environment/build_root.sh" "$release")
# Every program, however it was come by, must hold no floating-point instruction.
check_floating_point() {
  for program in busybox ip; do
    [ "$(bash "$here/floating_point.sh" "$1/$program" | head -n 1)" -eq 0 ] ||
      fail "$program holds floating-point instructions"
  done
}
if [ -x "$out/busybox" ] && [ -x "$out/ip" ]; then
  check_floating_point "$out"
  cache_used "$out"
  echo "$out"
  exit 0
fi

work=$(mktemp -d "$cache/router-userland/build-$arch.XXXXXX")
trap 'rm -rf "$work"' EXIT
for package in busybox iproute2; do
  dpkg-source --no-check -x "${dsc[$package]}" "$work/$package" > /dev/null
done
# The compiler: clang for the target, the runtime's headers only, and for a final link the
# runtime's start files and libraries around the objects (not for BusyBox's partial links).
root=$runtime/root
cat > "$work/cc" << CC
#!/bin/sh
set -- --target=$target $flags -fuse-ld=lld --sysroot=$root -nostdinc \\
  -isystem $(compile_side clang-"$llvm" -print-resource-dir)/include -isystem $root/usr/include "\$@"
for argument in "\$@"; do
  case "\$argument" in -c | -E | -S | -M | -MM | -r) exec clang-$llvm "\$@" ;; esac
done
exec clang-$llvm -static -nostdlib -L$root/usr/lib $root/usr/lib/crt1.o $root/usr/lib/crti.o "\$@" \\
  -Wl,--start-group $root/usr/lib/libc.a $root/usr/lib/libclang_rt.builtins.a -Wl,--end-group \\
  $root/usr/lib/crtn.o
CC
chmod +x "$work/cc"

echo "router_userland.sh: busybox for $target" >&2
busybox=$work/busybox
compile_side make -C "$busybox" allnoconfig > "$work/busybox.log" 2>&1
for option in STATIC LFS LONG_OPTS SHOW_USAGE BUSYBOX FEATURE_INSTALLER SH_IS_ASH ASH ASH_ECHO \
  ASH_PRINTF ASH_TEST ASH_OPTIMIZE_FOR_SIZE MKDIR MOUNT CAT GREP BASE64 HALT POWEROFF INSMOD PRINTF \
  TEST TEST1 TEST2 ECHO FEATURE_FANCY_ECHO SLEEP TR LS CPIO; do
  sed -i "s/^# CONFIG_$option is not set\$/CONFIG_$option=y/" "$busybox/.config"
done
# oldconfig takes the default of every question left; yes ends by SIGPIPE.
(compile_side sh -c '{ yes "" || true; } | make -C "$1" oldconfig' _ "$busybox" &&
  compile_side make -C "$busybox" -j"$(nproc)" CC="$work/cc" HOSTCC=gcc AR="llvm-ar-$llvm" \
    STRIP="llvm-strip-$llvm" busybox) >> "$work/busybox.log" 2>&1 ||
  { tail -n 30 "$work/busybox.log" >&2; fail "busybox did not build"; }

echo "router_userland.sh: iproute2's ip for $target" >&2
iproute2=$work/iproute2
# Without shared libraries, ip finds its link kinds in a table of its own rather than by dlsym,
# which a static program cannot do.
# musl declares the POSIX basename in libgen.h alone, and clang 16 and later refuse the implicit
# declaration that ip's BPF loader would otherwise make of it.
compile_side sh -ec 'cd "$1" && CC=$2 PKG_CONFIG=/bin/false ./configure &&
  CFLAGS="-include libgen.h" make -j"$3" CC="$2" AR="$4" SHARED_LIBS=n SUBDIRS="lib ip"' _ "$iproute2" "$work/cc" "$(nproc)" "llvm-ar-$llvm" > "$work/iproute2.log" 2>&1 ||
  { tail -n 30 "$work/iproute2.log" >&2; fail "iproute2 did not build"; }

mkdir -p "$work/out"
cp "$busybox/busybox" "$work/out/busybox"
compile_side "llvm-strip-$llvm" -o "$work/out/ip" "$iproute2/ip/ip"
check_floating_point "$work/out"
rm -rf "$out"
mv "$work/out" "$out"
cache_used "$out"
cache_prune "$cache/router-userland/$arch" "$out"
echo "$out"
