#!/usr/bin/env bash
# Makes a root of another Debian release than this machine's, for the static builds of the
# targets that packaging/environment/targets.sh builds for that release: mmdebstrap's apt variant with
# that release's CMake, Ninja, dpkg-dev and cross compiler for TRIPLET, from the Debian mirror
# (and security mirror) that this machine's apt sources name. A runtime must be linked by the
# toolchain of its own release: bookworm's linker, given trixie's riscv64 glibc, crashes.
#
# usage: packaging/environment/toolchain_root.sh RELEASE TRIPLET   (prints the root's folder)
# Needs root and mmdebstrap. Kept under IFREPORT_CACHE (default /var/cache/ifreport).
set -euo pipefail
release=$1
triplet=$2
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
root=$cache/toolchains/$release-$triplet
fail() {
  echo "cannot make the $release toolchain root for $triplet: $*" >&2
  exit 1
}
mkdir -p "$cache/toolchains"
exec 9> "$cache/toolchains/lock"
flock 9
[ -f "$root/.complete" ] && { echo "$root"; exit 0; }
source "$(dirname "$0")/debian_archive.sh"
mirror=$(debian_mirror)
security=$(debian_security_mirror)
[ -n "$mirror" ] && [ -n "$security" ] || fail "no Debian mirror and security mirror in the apt sources"
rm -rf "$root" "$root.partial"
mmdebstrap --quiet --variant=apt --include="cmake,ninja-build,dpkg-dev,g++-$triplet" "$release" \
  "$root.partial" "deb $mirror $release main" "deb $mirror $release-updates main" \
  "deb $security $release-security main" > /dev/null || fail "mmdebstrap failed"
touch "$root.partial/.complete"
mv "$root.partial" "$root"
echo "$root"
