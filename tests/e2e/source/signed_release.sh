# shellcheck shell=bash
# Sourced by the checks of a signed release's source tarball, with DIST the release's folder and
# FINGERPRINT that of the OpenPGP key that must sign it, as the caller's $1 and $3: what
# tests/e2e/release/release_checks.sh gives, and tarball (the source tarball, whose signature
# lies beside it as TARBALL.asc) and key (the public key that the release publishes, which must
# be that key's alone). Stops where DIST is not a release signed by that key.
dist=$(realpath "$1")
fingerprint=$3
source "$(dirname "${BASH_SOURCE[0]}")/../release/release_checks.sh"
tarball=$dist/ifreport-$version.tar.xz
key=$dist/repositories/ifreport-archive-keyring.asc
for file in "$tarball" "$tarball.asc" "$key"; do
  [ -f "$file" ] || { echo "$dist is not a signed release: it has no $(basename "$file")"; exit 1; }
done
published=$(gpg --batch --show-keys --with-colons "$key" 2> /dev/null | awk -F : '$1 == "pub" { getline; print $10 }' | paste -s -d ' ')
[ "$published" = "$fingerprint" ] ||
  { echo "$(basename "$key") holds the keys ${published:-none}, not $fingerprint alone"; exit 1; }
