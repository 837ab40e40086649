#!/usr/bin/env bash
# The Debian source package of packaging/debian/ as a Debian maintainer would build and check it,
# from the release's signed tarball as the orig tarball:
# - dpkg-buildpackage, source and binary, in a clean root of RELEASE holding build-essential and
#   the package's Build-Depends alone, in a network namespace with no network, with the upstream
#   tests run by dh_auto_test;
# - lintian on the source and the binary package (by the .changes), with no error and no warning;
# - autopkgtest of debian/tests/control, with the packages just built;
# - uscan by debian/watch, against the release served on a loopback interface;
# - the installed binary's report of a namespace of sample links equals the release's static
#   binary's.
# Those run in a second clean root, of lintian, autopkgtest, devscripts and what the package
# depends on. DIST is a release signed with the key whose public half it publishes in
# repositories/: that key is the one debian/upstream/signing-key.asc holds, as a maintainer takes
# it from upstream, and dpkg-source must find the tarball's signature good by it.
#
# usage: tests/e2e/source/run_debian.sh DIST RELEASE SAMPLE_LINKS
# SAMPLE_LINKS is the shell commands that make the sample links in a fresh network namespace.
# Needs root, mmdebstrap and the mirror of this machine's apt sources.
set -euo pipefail
release=$2
sample_links=$3
source "$(dirname "$0")/signed_release.sh"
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
root=$(packaging/environment/build_root.sh --tools debian-build "$release" build-essential "${build_depends[@]}")
start=$(date +%s)
unshare -n packaging/environment/in_root.sh "$root" --bind "$top" sh -ec \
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
  "${build_depends[*]} ($(wc -l < "$root/packages") packages), $(($(date +%s) - start)) s; dh_auto_test: $tests"

chmod -R a+rX "$top"
# The checks, in a root of lintian, autopkgtest and the binary package's own dependencies.
# shellcheck disable=SC2207
depends=($(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed -E 's/[(|].*//; s/^ +//; s/ +$//' | grep .))
root=$(packaging/environment/build_root.sh --tools debian-check "$release" lintian autopkgtest devscripts iproute2 "${depends[@]}")
# autopkgtest installs the package: into an overlay of the kept root, thrown away after, with no
# apt sources (the repository that made the root is gone).
mkdir -p "$top/scratch/upper" "$top/scratch/work" "$top/scratch/root"
mount -t overlay overlay -o "lowerdir=$root/root,upperdir=$top/scratch/upper,workdir=$top/scratch/work" "$top/scratch/root"
trap 'umount "$top/scratch/root"; rm -rf "$top"' EXIT
rm -f "$top/scratch/root/etc/apt/sources.list" "$top/scratch/root"/etc/apt/sources.list.d/*
check_root=$root
root=$top/scratch
unshare -n packaging/environment/in_root.sh "$root" --bind "$top" sh -ec \
  'setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp lintian --fail-on error,warning "$1" > "$2/lintian.txt" 2>&1' _ "$changes" "$top" ||
  { cat "$top/lintian.txt"; echo "lintian found errors or warnings"; exit 1; }
! grep -E '^[EW]: ' "$top/lintian.txt" || { echo "lintian found errors or warnings"; exit 1; }
echo "debian: lintian $(awk '$1 == "lintian" { print $3 }' "$check_root/packages"):" \
  "0 errors, 0 warnings on the source and binary packages ($(grep -c '' "$top/lintian.txt") lines of other tags)"
unshare -n packaging/environment/in_root.sh "$root" --bind "$top" sh -ec \
  'autopkgtest "$1" "$2" -- null > "$3/autopkgtest.txt" 2>&1' _ "$deb" "$top/src/ifreport_$revision.dsc" "$top" ||
  { cat "$top/autopkgtest.txt"; echo "autopkgtest failed"; exit 1; }
grep -qE '^report +PASS' "$top/autopkgtest.txt" || { cat "$top/autopkgtest.txt"; echo "autopkgtest ran no report test"; exit 1; }
echo "debian: autopkgtest: $(grep -m 1 -E '^report +PASS' "$top/autopkgtest.txt")"

# debian/watch as uscan reads it, with its one URL pointed at the release, served over HTTP on
# the loopback interface of a namespace of its own: it finds the version, fetches the tarball and
# its signature and checks the signature against debian/upstream/signing-key.asc.
mkdir -p "$top/watched" "$top/fetched"
cp -r "$tree/debian" "$top/watched/debian"
sed 's|https://example.org/ifreport/releases/|http://127.0.0.1:8080/|' "$tree/debian/watch" > "$top/watched/debian/watch"
! cmp -s "$tree/debian/watch" "$top/watched/debian/watch" || { echo "debian/watch names no release URL to point elsewhere"; exit 1; }
unshare -n bash -ec '
  ip link set lo up
  python3 -m http.server --bind 127.0.0.1 --directory "$2" 8080 > "$1/http.txt" 2>&1 &
  for _ in $(seq 50); do (: < /dev/tcp/127.0.0.1/8080) 2> /dev/null && break; sleep 0.1; done
  status=0
  packaging/environment/in_root.sh "$3" --bind "$1" sh -ec "cd \"\$1/watched\" && uscan --verbose --download-current-version --destdir \"\$1/fetched\"" _ "$1" > "$1/uscan.txt" 2>&1 || status=$?
  kill %1
  exit "$status"' _ "$top" "$dist" "$root" || { cat "$top/uscan.txt"; echo "uscan failed by debian/watch"; exit 1; }
cmp "$top/fetched/ifreport_$version.orig.tar.xz" "$tarball" || { echo "uscan did not fetch the release's tarball"; exit 1; }
grep -q '^uscan info: Verifying OpenPGP signature .*/ifreport-[^ /]*\.tar\.xz\.asc for ' "$top/uscan.txt" ||
  { cat "$top/uscan.txt"; echo "uscan did not check the tarball's signature"; exit 1; }
echo "debian: uscan by debian/watch: $(grep -m 1 -o 'Newest version of ifreport on remote site is [^,]*' "$top/uscan.txt"), fetched with its signature, checked against the signing key"

# The installed binary against the release's.
dpkg-deb -x "$deb" "$top/installed"
packaging/environment/in_root.sh "$root" --bind "$top" --bind "$dist" unshare -n sh -ec "$sample_links"'
"$1/installed/usr/bin/ifreport" > "$1/installed.txt"
"$2/ifreport-'"$arch"'" > "$1/release.txt"' _ "$top" "$dist"
cmp "$top/installed.txt" "$top/release.txt" ||
  { diff "$top/release.txt" "$top/installed.txt" || true; echo "the Debian package's report is not the release binary's"; exit 1; }
echo "debian: the package's /usr/bin/ifreport reports the same $(wc -l < "$top/installed.txt") lines of the sample links as ifreport-$arch"
