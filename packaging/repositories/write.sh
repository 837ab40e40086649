#!/usr/bin/env bash
# Writes FOLDER/repositories/ from the release's packages in FOLDER, signed by KEYID of the
# caller's GnuPG home, each with its distribution family's own tools:
#   apt/    an apt repository of every architecture's .deb, suite stable, component main:
#           pool/ and dists/stable/ with InRelease and Release.gpg (reprepro)
#   rpm/    one rpm-md repository of every architecture's RPM, each signed (rpmsign), with
#           repodata/repomd.xml signed as repomd.xml.asc (createrepo_c); dnf, yum and zypper
#           all read it
#   arch/PACMAN_ARCH/
#           a pacman repository named ifreport for each architecture of the Arch family: the
#           package with its detached signature, and the database (ifreport.db, ifreport.files)
#           made and signed by repo-add, which also holds each package's signature
#   ifreport-archive-keyring.asc, ifreport-archive-keyring.gpg
#           the public key, armoured and binary, for signed-by= and rpm --import
#
# usage: packaging/repositories/write.sh FOLDER KEYID   (packaging/release.sh runs it)
# Needs reprepro, rpmsign (packaging/repositories/sign_rpm.sh), createrepo_c, repo-add and gpg. The packages in FOLDER
# are not changed: the RPMs are signed as copies.
set -euo pipefail
release=$(realpath "$1")
key=$2
source "$(dirname "$0")/../environment/targets.sh"
out=$release/repositories
rm -rf "$out"
mkdir -p "$out/apt" "$out/rpm"
gpg --batch --list-secret-keys "$key" > /dev/null ||
  { echo "no secret key $key in the GnuPG home" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
architectures=("${deb_arches[@]}")
mkdir "$work/conf"
cat > "$work/conf/distributions" << CONF
Origin: ifreport
Label: ifreport
Suite: stable
Codename: stable
Architectures: ${architectures[*]}
Components: main
Description: ifreport, every architecture
SignWith: $key
CONF
# reprepro's database stays in the work folder; only the repository itself is published.
reprepro --silent --basedir "$work" --outdir "$out/apt" includedeb stable "$release"/ifreport_*.deb

cp "$release"/ifreport-*.rpm "$out/rpm/"
"$(dirname "$0")/sign_rpm.sh" "$key" "$out"/rpm/*.rpm
createrepo_c --quiet "$out/rpm"
gpg --batch --yes --local-user "$key" --armor --detach-sign "$out/rpm/repodata/repomd.xml"

for package in "$release"/ifreport-*.pkg.tar.zst; do
  pacman_arch=${package%.pkg.tar.zst}
  pacman_arch=${pacman_arch##*-}
  mkdir -p "$out/arch/$pacman_arch"
  cp "$package" "$out/arch/$pacman_arch/"
  copy=$out/arch/$pacman_arch/$(basename "$package")
  gpg --batch --yes --local-user "$key" --detach-sign --output "$copy.sig" "$copy"
  repo-add --quiet --sign --key "$key" "$out/arch/$pacman_arch/ifreport.db.tar.gz" "$copy"
done

gpg --batch --armor --export "$key" > "$out/ifreport-archive-keyring.asc"
gpg --batch --export "$key" > "$out/ifreport-archive-keyring.gpg"
