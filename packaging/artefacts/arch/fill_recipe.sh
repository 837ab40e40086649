#!/usr/bin/env bash
# Prints Arch's recipe of the source release (packaging/arch/PKGBUILD) filled in for the release
# in FOLDER, as a packager commits it: its versions, the pacman architectures of the table of
# targets, the project's addresses, the SHA-256 of FOLDER's source tarball and FINGERPRINT, that of the OpenPGP key that
# signs it. Fails where a placeholder is left.
#
# usage: packaging/artefacts/arch/fill_recipe.sh FOLDER FINGERPRINT
set -euo pipefail
out=$(realpath "$1")
fingerprint=${2:?usage: packaging/artefacts/arch/fill_recipe.sh FOLDER FINGERPRINT}
cd "$(dirname "$0")/../../.."
tarball=$out/ifreport-$(packaging/version.sh).tar.xz
[ -f "$tarball" ] || { echo "fill_recipe.sh: $out has no $(basename "$tarball")" >&2; exit 1; }
[[ "$fingerprint" =~ ^[0-9A-F]{40}$ ]] || { echo "fill_recipe.sh: $fingerprint is not an OpenPGP fingerprint" >&2; exit 1; }
for placeholder in PACMAN-VERSION PACMAN-ARCHES HOMEPAGE RELEASES SOURCE-VERSION RELEASE-KEY-FINGERPRINT TARBALL-SHA256; do
  grep -q -e "'$placeholder'" -e "\"$placeholder" packaging/arch/PKGBUILD ||
    { echo "fill_recipe.sh: packaging/arch/PKGBUILD has no placeholder $placeholder to fill in" >&2; exit 1; }
done
source packaging/environment/targets.sh
arches=$(for arch in $(static_arches); do pacman_arch "$arch" || true; done | sed "s/.*/'&'/" | paste -s -d ' ')
recipe=$(sed -e "s/'PACMAN-VERSION'/'$(packaging/version.sh pacman)'/" \
  -e "s/'PACMAN-ARCHES'/$arches/" \
  -e "s|'HOMEPAGE'|'$(packaging/homepage.sh)'|" -e "s|\"RELEASES|\"$(packaging/homepage.sh releases)|" \
  -e "s/'SOURCE-VERSION'/'$(packaging/version.sh)'/" \
  -e "s/'RELEASE-KEY-FINGERPRINT'/'$fingerprint'/" \
  -e "s/'TARBALL-SHA256'/'$(sha256sum < "$tarball" | cut -d ' ' -f 1)'/" packaging/arch/PKGBUILD)
! grep -q -e PACMAN-VERSION -e PACMAN-ARCHES -e HOMEPAGE -e RELEASES -e SOURCE-VERSION -e RELEASE-KEY-FINGERPRINT -e TARBALL-SHA256 <<< "$recipe" ||
  { echo "fill_recipe.sh: a placeholder of packaging/arch/PKGBUILD is left" >&2; exit 1; }
printf '%s\n' "$recipe"
