#!/usr/bin/env bash
# Builds the pacman package of one architecture from its stripped static binary and the notices
# of what that binary embeds, under the licence that the binary's SBOM gives (packaging/artefacts/
# sbom.py licence), with packaging/artefacts/arch/PKGBUILD and makepkg:
# FOLDER/ifreport-VERSION-1-PACMAN_ARCH.pkg.tar.zst, whose path it prints.
#
# usage: packaging/artefacts/arch/build.sh PACMAN_ARCH BINARY NOTICES SBOM FOLDER
# Needs root (makepkg itself runs as nobody, since it refuses root), mount, makepkg, pacman,
# fakeroot, bsdtar and zstd. The package is the same bytes wherever it is built: SOURCE_DATE_EPOCH
# (which must be set) is its build date and every file's time, and makepkg builds in one fixed
# folder (/mnt) of a mount namespace of its own, so that the package's .BUILDINFO names no folder,
# user or host of the build machine.
set -euo pipefail
pacman_arch=$1
binary=$(realpath "$2")
notices=$(realpath "$3")
sbom=$4
out=$(realpath "$5")
: "${SOURCE_DATE_EPOCH:?must be set}"
source_tree=$(cd "$(dirname "$0")/../../.." && pwd)
version=$("$source_tree/packaging/version.sh" pacman)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$source_tree/packaging/artefacts/arch/PKGBUILD" "$source_tree/packaging/artefacts/arch/makepkg.conf" \
  "$source_tree/LICENSE" "$source_tree/README.md" "$source_tree/doc/ifreport.8" "$stage/"
cp "$binary" "$stage/ifreport"
cp "$notices" "$stage/NOTICES"
IFREPORT_LICENSE=$(python3 -B "$source_tree/packaging/artefacts/sbom.py" licence "$sbom")
export IFREPORT_VERSION=$version IFREPORT_PACMAN_ARCH=$pacman_arch IFREPORT_LICENSE
# makepkg builds in /mnt, a tmpfs of a mount namespace of this build alone, owned by nobody.
# Inside a build root, / is no mount point to make private, and the root's own namespace is
# private already.
unshare -m --propagation unchanged bash -ec '
  stage=$1 out=$2
  mount --make-rprivate / 2> /dev/null || true
  mount -t tmpfs -o mode=0755 tmpfs /mnt
  cp -a "$stage/." /mnt/
  mkdir /mnt/packages
  chown -R nobody:nogroup /mnt
  cd /mnt
  umask 022
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME=/mnt LC_ALL=C.UTF-8 TZ=UTC SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
    IFREPORT_VERSION="$IFREPORT_VERSION" IFREPORT_PACMAN_ARCH="$IFREPORT_PACMAN_ARCH" \
    IFREPORT_LICENSE="$IFREPORT_LICENSE" \
    BUILDDIR=/mnt/build PKGDEST=/mnt/packages SRCDEST=/mnt SRCPKGDEST=/mnt/packages LOGDEST=/mnt \
    makepkg --config /mnt/makepkg.conf --nocolor --noconfirm --nodeps > /mnt/makepkg.log 2>&1 ||
    { cat /mnt/makepkg.log >&2; exit 1; }
  cp /mnt/packages/*.pkg.tar.zst "$out/"
' _ "$stage" "$out"
echo "$out/ifreport-$version-1-$pacman_arch.pkg.tar.zst"
