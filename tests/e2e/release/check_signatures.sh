#!/usr/bin/env bash
# Checks what a release's signing (packaging/sign_release.sh) wrote with CI's throw-away keys:
# the repositories publish the Sigstore key's public half and a keyring of the OpenPGP key of
# FINGERPRINT alone, and SHA256SUMS.asc vouches for SHA256SUMS, made by that key, and for no other
# bytes; so does the source tarball's own signature for the tarball, which distributions' recipes
# check it by. A release signed by another key fails, whatever keyring it ships.
#
# usage: tests/e2e/release/check_signatures.sh DIST COSIGN_PUBLIC_KEY FINGERPRINT
dist=$(realpath "$1")
cosign_public=$(realpath "$2")
fingerprint=$3
source "$(dirname "$0")/release_checks.sh"
cmp -s "$dist/repositories/ifreport-cosign.pub" "$cosign_public" ||
  { echo "the repositories do not publish the public key of the release's Sigstore key"; exit 1; }
keyring=$dist/repositories/ifreport-archive-keyring.gpg
shipped=$(gpg --batch --show-keys --with-colons "$keyring" 2> /dev/null | awk -F : '$1 == "pub" { getline; print $10 }' | paste -s -d ' ')
[ "$shipped" = "$fingerprint" ] ||
  { echo "the repositories' keyring holds the keys ${shipped:-none}, not $fingerprint alone"; exit 1; }
# gpgv with the release's keyring takes SIGNATURE for FILE, made by the key of FINGERPRINT, and
# refuses it for FILE with its first byte changed.
good_and_bad() {
  local signature=$1 file=$2 changed=$top/changed signer
  gpgv --status-fd 3 --keyring "$keyring" "$signature" "$file" 2> "$top/gpgv.txt" 3> "$top/status.txt" ||
    { cat "$top/gpgv.txt"; echo "gpgv refuses $(basename "$signature") for $(basename "$file")"; exit 1; }
  # VALIDSIG's last field is the primary key's fingerprint.
  signer=$(awk '$2 == "VALIDSIG" { print $NF }' "$top/status.txt")
  [ "$signer" = "$fingerprint" ] ||
    { echo "$(basename "$signature") is made by the key ${signer:-none}, not $fingerprint"; exit 1; }
  cp "$file" "$changed"
  printf 0 | dd of="$changed" bs=1 conv=notrunc status=none
  cmp -s "$file" "$changed" && printf 1 | dd of="$changed" bs=1 conv=notrunc status=none
  if gpgv --keyring "$keyring" "$signature" "$changed" 2> "$top/gpgv.txt"; then
    echo "gpgv accepts $(basename "$signature") for a changed $(basename "$file")"; exit 1
  fi
  grep -q 'BAD signature' "$top/gpgv.txt" || { cat "$top/gpgv.txt"; echo "gpgv refused the changed $(basename "$file") for another reason"; exit 1; }
  echo "gpgv: $(basename "$signature") good for $(basename "$file") by $fingerprint, BAD for it with one byte changed"
}
good_and_bad "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
good_and_bad "$dist/ifreport-$version.tar.xz.asc" "$dist/ifreport-$version.tar.xz"
