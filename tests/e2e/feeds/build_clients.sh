#!/usr/bin/env bash
# Builds the package clients of OpenWrt and Alpine from their sources in SOURCES (the tarballs
# of IFREPORT_CLIENT_SOURCES): opkg with libubox and usign, apk-tools 3 and apk-tools 2, each
# once per tarball, into IFREPORT_CACHE/clients/KEY (KEY: the tarballs' SHA-256 and this script's),
# and prints that folder. It holds usign, opkg-cl, apk3 and apk2 (with libapk.so.* beside it).
#
# usage: tests/e2e/feeds/build_clients.sh SOURCES
# Needs cmake, ninja, meson, pkg-config, libssl-dev, zlib1g-dev and libjson-c-dev.
set -euo pipefail
sources=$(realpath "$1")
cache=${IFREPORT_CACHE:-/var/cache/ifreport}/clients
one() {
  local match=("$sources"/$1*.tar.gz)
  [ ${#match[@]} -eq 1 ] && [ -f "${match[0]}" ] || { echo "build_clients.sh: no one $1*.tar.gz in $sources" >&2; exit 1; }
  echo "${match[0]}"
}
libubox=$(one libubox-)
usign=$(one usign-)
opkg=$(one opkg-)
apk3=$(one apk-tools-3.)
apk2=$(one apk-tools-2.)
key=$(sha256sum "$0" "$libubox" "$usign" "$opkg" "$apk3" "$apk2" | cut -d ' ' -f 1 | sha256sum | cut -c 1-16)
out=$cache/$key
if [ -x "$out/apk2" ]; then
  echo "$out"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/build.log
build() {
  "$@" >> "$log" 2>&1 || { tail -n 40 "$log" >&2; echo "build_clients.sh: failed: $*" >&2; exit 1; }
}
for tarball in "$libubox" "$usign" "$opkg" "$apk3" "$apk2"; do
  tar -xzf "$tarball" -C "$work"
done
top() { basename "$1" .tar.gz; }
prefix=$work/prefix
link_flags="-L$prefix/lib -Wl,-rpath,$out/lib"
build cmake -S "$work/$(top "$libubox")" -B "$work/b-libubox" -G Ninja -DBUILD_LUA=OFF -DBUILD_EXAMPLES=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix"
build ninja -C "$work/b-libubox" install
# Only the programs: opkg's own tests do not link on Debian 12.
for project in "$usign usign" "$opkg opkg-cl"; do
  read -r tarball target <<< "$project"
  build cmake -S "$work/$(top "$tarball")" -B "$work/b-$(top "$tarball")" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="-I$prefix/include" -DCMAKE_EXE_LINKER_FLAGS="$link_flags"
  build ninja -C "$work/b-$(top "$tarball")" "$target"
done
(cd "$work/$(top "$apk3")" &&
  build meson setup build -Ddocs=disabled -Dlua=disabled -Dzstd=disabled -Dtests=disabled -Dpython=disabled \
    -Ddefault_library=static &&
  build ninja -C build)
build make -C "$work/$(top "$apk2")" LUA=no -j"$(nproc)"
rm -rf "$out.new"
mkdir -p "$out.new/lib"
cp -a "$prefix"/lib/libubox.so* "$out.new/lib/"
cp "$work/b-$(top "$usign")/usign" "$work/b-$(top "$opkg")/src/opkg-cl" "$out.new/"
cp "$work/$(top "$apk3")/build/src/apk" "$out.new/apk3"
cp "$work/$(top "$apk2")/src/apk" "$out.new/apk2"
cp -a "$work/$(top "$apk2")"/src/libapk.so* "$out.new/lib/"
rm -rf "$out"
mv "$out.new" "$out"
echo "$out"
