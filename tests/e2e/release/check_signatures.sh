#!/usr/bin/env bash
# Checks what a release's signing (packaging/sign_release.sh) wrote with CI's throw-away keys:
# the repositories publish the Sigstore key's public half, and SHA256SUMS.asc vouches for
# SHA256SUMS under the release's key, and for no other bytes.
#
# usage: tests/e2e/release/check_signatures.sh DIST COSIGN_PUBLIC_KEY
set -euo pipefail
dist=$1
cosign_public=$2
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
cmp -s "$dist/repositories/ifreport-cosign.pub" "$cosign_public" ||
  { echo "the repositories do not publish the public key of the release's Sigstore key"; exit 1; }
# SHA256SUMS.asc vouches for SHA256SUMS under the release's key, and for no other bytes.
keyring=$dist/repositories/ifreport-archive-keyring.gpg
gpgv --keyring "$(realpath "$keyring")" "$dist/SHA256SUMS.asc" "$dist/SHA256SUMS" 2> "$top/gpgv.txt" ||
  { cat "$top/gpgv.txt"; echo "gpgv refuses the release's SHA256SUMS.asc"; exit 1; }
sed '1s/^./0/' "$dist/SHA256SUMS" > "$top/SHA256SUMS"
cmp -s "$dist/SHA256SUMS" "$top/SHA256SUMS" && sed -i '1s/^./1/' "$top/SHA256SUMS"
if gpgv --keyring "$(realpath "$keyring")" "$dist/SHA256SUMS.asc" "$top/SHA256SUMS" 2> "$top/gpgv.txt"; then
  echo "gpgv accepts SHA256SUMS.asc for a changed SHA256SUMS"; exit 1
fi
grep -q 'BAD signature' "$top/gpgv.txt" || { cat "$top/gpgv.txt"; echo "gpgv refused for another reason"; exit 1; }
echo "gpgv: SHA256SUMS.asc good for SHA256SUMS, BAD for it with one byte changed"
# The source tarball's own signature, which distributions' recipes check it by, likewise.
version=$(sed -nE 's/^project\(ifreport VERSION ([^ )]+).*/\1/p' CMakeLists.txt)
tarball=$dist/ifreport-$version.tar.xz
gpgv --keyring "$(realpath "$keyring")" "$tarball.asc" "$tarball" 2> "$top/gpg.txt" ||
  { cat "$top/gpg.txt"; echo "gpgv refuses the source tarball's signature"; exit 1; }
cp "$tarball" "$top/changed.tar.xz"
printf '\0' | dd of="$top/changed.tar.xz" bs=1 seek=4096 conv=notrunc status=none
cmp -s "$tarball" "$top/changed.tar.xz" && printf '\1' | dd of="$top/changed.tar.xz" bs=1 seek=4096 conv=notrunc status=none
if gpgv --keyring "$(realpath "$keyring")" "$tarball.asc" "$top/changed.tar.xz" 2> "$top/gpg.txt"; then
  echo "gpgv accepts the source tarball's signature for a changed tarball"; exit 1
fi
grep -q 'BAD signature' "$top/gpg.txt" || { cat "$top/gpg.txt"; echo "gpgv refused the changed tarball for another reason"; exit 1; }
echo "gpgv: ifreport-$version.tar.xz.asc good for the tarball, BAD for it with one byte changed"
