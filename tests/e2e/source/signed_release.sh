# shellcheck shell=bash
# Sourced by the checks of a signed release's source tarball, with DIST the release's folder: what
# tests/e2e/release/release_checks.sh gives, and tarball (the source tarball, whose signature
# lies beside it as TARBALL.asc) and key (the public key that the release publishes). Stops where
# DIST is not a signed release.
dist=$(realpath "$1")
source "$(dirname "${BASH_SOURCE[0]}")/../release/release_checks.sh"
tarball=$dist/ifreport-$version.tar.xz
key=$dist/repositories/ifreport-archive-keyring.asc
for file in "$tarball" "$tarball.asc" "$key"; do
  [ -f "$file" ] || { echo "$dist is not a signed release: it has no $(basename "$file")"; exit 1; }
done
