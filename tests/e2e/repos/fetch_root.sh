#!/usr/bin/env bash
# Makes the root of the host's release (releases.txt) that the apt repository is installed into: mmdebstrap's apt variant
# (the essential packages and apt), from the Debian mirror that this machine's apt sources name,
# as a tar archive kept under IFREPORT_CACHE (default /var/cache/ifreport) for later runs.
#
# usage: tests/e2e/repos/fetch_root.sh   (prints the archive's path)
# Needs root and mmdebstrap.
set -euo pipefail
source "$(dirname "$0")/../../../packaging/environment/targets.sh"
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
archive=$cache/roots/$host_release-apt.tar
[ -f "$archive" ] && { echo "$archive"; exit 0; }
fail() {
  echo "cannot make the $host_release root: $*" >&2
  exit 1
}
source "$(dirname "$0")/../../../packaging/environment/debian_archive.sh"
mirror=$(debian_mirror)
[ -n "$mirror" ] || fail "no Debian mirror in the apt sources"
mkdir -p "$(dirname "$archive")"
# mmdebstrap takes the format from the name: the partial archive must end in .tar too.
mmdebstrap --quiet --variant=apt "$host_release" "${archive%.tar}.partial.tar" "$mirror" || fail "mmdebstrap failed"
mv "${archive%.tar}.partial.tar" "$archive"
echo "$archive"
