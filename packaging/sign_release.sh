#!/usr/bin/env bash
# Signs a built release (packaging/release.sh or packaging/rebuild.sh) with the keys it is given,
# on this machine, and writes FOLDER/repositories/; nothing that SHA256SUMS lists changes, so the
# release's artefacts are the same with or without the keys. Each key is taken when set:
#   IFREPORT_SIGNING_KEY   a key of the caller's GnuPG home: SHA256SUMS.asc, an armoured detached
#                          signature of SHA256SUMS, ifreport-VERSION.tar.xz.asc, one of the source
#                          tarball (which the distributions' recipes check by itself), arch/PKGBUILD,
#                          Arch's recipe filled in with the tarball's checksum and this key's
#                          fingerprint (packaging/artefacts/arch/fill_recipe.sh), and signed apt,
#                          RPM and pacman repositories of the packages (packaging/repositories/write.sh)
#   IFREPORT_COSIGN_KEY    the release's Sigstore key (cosign's format, its password in
#                          COSIGN_PASSWORD): its public key as repositories/ifreport-cosign.pub,
#                          with which the image's signatures are checked (packaging/publish_image.sh)
#   IFREPORT_USIGN_KEY, IFREPORT_OPENWRT_APK_KEY, IFREPORT_ALPINE_KEY
#                          signed copies of the feeds and their public keys in repositories/
#                          (packaging/repositories/sign_feeds.py), which says which it left
#                          unsigned for want of a key
#
# usage: packaging/sign_release.sh FOLDER
# Needs, with the key, gpg, reprepro, rpmsign, createrepo_c and repo-add; python3-cryptography
# for the feeds' keys.
set -euo pipefail
out=$(realpath "$1")
cd "$(dirname "$0")/.."
if [ -n "${IFREPORT_SIGNING_KEY:-}" ]; then
  gpg --batch --yes --local-user "$IFREPORT_SIGNING_KEY" --armor --detach-sign \
    --output "$out/SHA256SUMS.asc" "$out/SHA256SUMS"
  for tarball in "$out"/ifreport-*.tar.xz; do
    gpg --batch --yes --local-user "$IFREPORT_SIGNING_KEY" --armor --detach-sign \
      --output "$tarball.asc" "$tarball"
  done
  # The primary key's fingerprint, the first of its listing.
  fingerprint=$(gpg --batch --with-colons --list-keys "$IFREPORT_SIGNING_KEY" | awk -F : '$1 == "fpr" { print $10; exit }')
  mkdir -p "$out/arch"
  packaging/artefacts/arch/fill_recipe.sh "$out" "$fingerprint" > "$out/arch/PKGBUILD"
  packaging/repositories/write.sh "$out" "$IFREPORT_SIGNING_KEY"
  echo "SHA256SUMS.asc and repositories signed by $IFREPORT_SIGNING_KEY in $out/repositories"
fi
if [ -n "${IFREPORT_COSIGN_KEY:-}" ]; then
  mkdir -p "$out/repositories"
  packaging/environment/containers_tool.sh --bind "$(dirname "$IFREPORT_COSIGN_KEY")" \
    cosign public-key --key "$(realpath "$IFREPORT_COSIGN_KEY")" > "$out/repositories/ifreport-cosign.pub"
  echo "the image's Sigstore public key in $out/repositories/ifreport-cosign.pub"
fi
packaging/repositories/sign_feeds.py "$out"
