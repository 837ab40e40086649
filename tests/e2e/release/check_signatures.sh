#!/usr/bin/env bash
# Checks what a release's signing (packaging/sign_release.sh) wrote with CI's throw-away keys:
# the repositories publish the Sigstore key's public half, and SHA256SUMS.asc vouches for
# SHA256SUMS under the release's key, and for no other bytes; so does the source tarball's own
# signature for the tarball, which distributions' recipes check it by.
#
# usage: tests/e2e/release/check_signatures.sh DIST COSIGN_PUBLIC_KEY
dist=$(realpath "$1")
cosign_public=$(realpath "$2")
source "$(dirname "$0")/release_checks.sh"
cmp -s "$dist/repositories/ifreport-cosign.pub" "$cosign_public" ||
  { echo "the repositories do not publish the public key of the release's Sigstore key"; exit 1; }
keyring=$dist/repositories/ifreport-archive-keyring.gpg
# gpgv with the release's keyring takes SIGNATURE for FILE, and refuses it for FILE with its first
# byte changed.
good_and_bad() {
  local signature=$1 file=$2 changed=$top/changed
  gpgv --keyring "$keyring" "$signature" "$file" 2> "$top/gpgv.txt" ||
    { cat "$top/gpgv.txt"; echo "gpgv refuses $(basename "$signature") for $(basename "$file")"; exit 1; }
  cp "$file" "$changed"
  printf 0 | dd of="$changed" bs=1 conv=notrunc status=none
  cmp -s "$file" "$changed" && printf 1 | dd of="$changed" bs=1 conv=notrunc status=none
  if gpgv --keyring "$keyring" "$signature" "$changed" 2> "$top/gpgv.txt"; then
    echo "gpgv accepts $(basename "$signature") for a changed $(basename "$file")"; exit 1
  fi
  grep -q 'BAD signature' "$top/gpgv.txt" || { cat "$top/gpgv.txt"; echo "gpgv refused the changed $(basename "$file") for another reason"; exit 1; }
  echo "gpgv: $(basename "$signature") good for $(basename "$file"), BAD for it with one byte changed"
}
good_and_bad "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS"
good_and_bad "$dist/ifreport-$version.tar.xz.asc" "$dist/ifreport-$version.tar.xz"
