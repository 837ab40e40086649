#!/usr/bin/env bash
# The Debian source package of packaging/debian/ as a Debian maintainer would build and check it,
# from the release's signed tarball as the orig tarball: dpkg-buildpackage, source and binary, in
# a clean root of RELEASE holding build-essential and the package's Build-Depends alone, in a
# network namespace with no network, with the upstream tests run by dh_auto_test. Then, in a
# throw-away copy of a second clean root, of lintian, autopkgtest, devscripts and what the package
# depends on, a check for each tool, each printing what it found:
#   debian_lintian.sh      lintian on the source and the binary package (by the .changes), with
#                          no error and no warning
#   debian_autopkgtest.sh  autopkgtest of debian/tests/control, with the packages just built
#   debian_uscan.sh        uscan by debian/watch, against the release served on a loopback
#                          interface
#   debian_installed.sh    the installed binary's report of a namespace of sample links equals
#                          the release's static binary's
# DIST is a release signed with the key of FINGERPRINT, whose public half it publishes in
# repositories/: that key is the one debian/upstream/signing-key.asc holds, as a maintainer
# takes it from upstream, and dpkg-source must find the tarball's signature good by it.
#
# usage: tests/e2e/source/run_debian.sh DIST RELEASE FINGERPRINT SAMPLE_LINKS
# SAMPLE_LINKS is the shell commands that make the sample links in a fresh network namespace.
# Needs root, mmdebstrap and the mirror of this machine's apt sources.
set -euo pipefail
release=$2
sample_links=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/signed_release.sh"
scratch=$top/scratch
trap 'if mountpoint -q "$scratch/root"; then umount "$scratch/root"; fi; rm -rf "$top"' EXIT
revision=$(sed -nE '1s/^ifreport \(([^)]+)\).*/\1/p' packaging/debian/changelog)
[ "${revision%-*}" = "$version" ] ||
  { echo "packaging/debian/changelog is of $revision, the source of $version"; exit 1; }
arch=$(dpkg --print-architecture)

# The source package: the orig tarball and its signature, unpacked, with debian/ beside.
mkdir "$top/src"
cp "$tarball" "$top/src/ifreport_$version.orig.tar.xz"
cp "$tarball.asc" "$top/src/ifreport_$version.orig.tar.xz.asc"
tar -x -f "$tarball" -C "$top/src"
tree=$top/src/ifreport-$version
cp -r packaging/debian "$tree/debian"
mkdir -p "$tree/debian/upstream"
cp "$key" "$tree/debian/upstream/signing-key.asc"

# Build-Depends, each by the package that apt installs for it.
# shellcheck disable=SC2207
build_depends=($(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, "") } on && /^[A-Za-z-]+:/ && !/^Build-Depends:/ { on = 0 } on' packaging/debian/control |
  tr ',' '\n' | sed -E 's/[[(<].*//; s/^ +//; s/ +$//; s/^debhelper-compat$/debhelper/' | grep .))
build_root=$(packaging/environment/build_root.sh --tools debian-build "$release" build-essential "${build_depends[@]}")
start=$(date +%s)
unshare -n packaging/environment/in_root.sh "$build_root" --bind "$top" sh -ec \
  'cd "$1" && dpkg-checkbuilddeps && dpkg-buildpackage -us -uc --source-option=--require-valid-signature > ../build.log 2>&1' _ "$tree" ||
  { tail -n 60 "$top/src/build.log"; echo "dpkg-buildpackage failed offline in a root of the Build-Depends"; exit 1; }
# dh_auto_test runs as root: every namespace test runs.
tests=$(python3 tests/e2e/source/ctest_verdict.py "$top/src/build.log" \
  "$tree/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/Testing/Temporary/LastTest.log" --as root) ||
  { echo "dh_auto_test did not run the upstream tests as it should as root"; exit 1; }
grep -q 'dpkg-source: info: building ifreport using existing ./ifreport_[^ ]*orig.tar.xz.asc' "$top/src/build.log" ||
  { echo "the source package does not carry the tarball's signature"; exit 1; }
grep -q "dpkg-source: info: verifying ./ifreport_$version.orig.tar.xz.asc" "$top/src/build.log" ||
  { echo "dpkg-source did not check the tarball's signature against debian/upstream/signing-key.asc"; exit 1; }
deb=$top/src/ifreport_${revision}_$arch.deb
changes=$top/src/ifreport_${revision}_$arch.changes
echo "debian: dpkg-buildpackage of ifreport $revision, offline, in a $release root of build-essential and" \
  "${build_depends[*]} ($(wc -l < "$build_root/packages") packages), $(($(date +%s) - start)) s; dh_auto_test: $tests"

chmod -R a+rX "$top"
# The checks, in a root of lintian, autopkgtest and the binary package's own dependencies, in
# an overlay of it that goes at the end: autopkgtest installs the package. The overlay has no apt
# sources: the repository that made the root is gone.
# shellcheck disable=SC2207
depends=($(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/[(|].*//; s/^ +//; s/ +$//' | grep .))
check_root=$(packaging/environment/build_root.sh --tools debian-check "$release" lintian autopkgtest devscripts iproute2 "${depends[@]}")
mkdir -p "$scratch/upper" "$scratch/work" "$scratch/root"
mount -t overlay overlay -o "lowerdir=$check_root/root,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
rm -f "$scratch/root/etc/apt/sources.list" "$scratch/root"/etc/apt/sources.list.d/*
bash "$here/debian_lintian.sh" "$scratch" "$changes" "$check_root/packages"
bash "$here/debian_autopkgtest.sh" "$scratch" "$deb" "$top/src/ifreport_$revision.dsc"
bash "$here/debian_uscan.sh" "$scratch" "$tree/debian" "$dist" "$tarball"
bash "$here/debian_installed.sh" "$scratch" "$deb" "$dist" "$sample_links"
