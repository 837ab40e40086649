#!/usr/bin/env bash
# uscan by the source package's DEBIAN/watch, with its one URL pointed at the release DIST,
# served over HTTP on the loopback interface of a network namespace of this check's own: it must
# find the version, fetch TARBALL and its signature, and check the signature against
# DEBIAN/upstream/signing-key.asc.
#
# usage: tests/e2e/source/debian_uscan.sh SCRATCH DEBIAN DIST TARBALL
# The check runs itself again in a new network namespace.
if [ "${IFREPORT_USCAN_NAMESPACE:-}" != yes ]; then
  IFREPORT_USCAN_NAMESPACE=yes exec unshare -n bash "$0" "$@"
fi
source "$(dirname "$0")/debian_check.sh"
debian=$2
dist=$3
tarball=$4
version=$(packaging/version.sh)
mkdir -p "$work/watched" "$work/fetched"
cp -r "$debian" "$work/watched/debian"
sed "s|$(packaging/homepage.sh releases)|http://127.0.0.1:8080/|" "$debian/watch" > "$work/watched/debian/watch"
! cmp -s "$debian/watch" "$work/watched/debian/watch" || { echo "debian/watch names no release URL to point elsewhere"; exit 1; }
ip link set lo up
python3 -m http.server --bind 127.0.0.1 --directory "$dist" 8080 > "$work/http.txt" 2>&1 &
server=$!
trap 'kill "$server"; rm -rf "$work"' EXIT
for _ in $(seq 50); do (: < /dev/tcp/127.0.0.1/8080) 2> /dev/null && break; sleep 0.1; done
packaging/environment/in_root.sh "$scratch" --bind "$work" sh -ec \
  'cd "$1/watched" && uscan --verbose --download-current-version --destdir "$1/fetched"' _ "$work" > "$work/uscan.txt" 2>&1 ||
  { cat "$work/uscan.txt"; echo "uscan failed by debian/watch"; exit 1; }
cmp "$work/fetched/ifreport_$version.orig.tar.xz" "$tarball" || { echo "uscan did not fetch the release's tarball"; exit 1; }
grep -q '^uscan info: Verifying OpenPGP signature .*/ifreport-[^ /]*\.tar\.xz\.asc for ' "$work/uscan.txt" ||
  { cat "$work/uscan.txt"; echo "uscan did not check the tarball's signature"; exit 1; }
echo "debian: uscan by debian/watch: $(grep -m 1 -o 'Newest version of ifreport on remote site is [^,]*' "$work/uscan.txt"), fetched with its signature, checked against the signing key"
