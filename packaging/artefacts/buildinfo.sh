#!/usr/bin/env bash
# Writes FOLDER/ifreport-VERSION.buildinfo, what a rebuild needs to make the release's bytes
# again (packaging/rebuild.sh), FOLDER/ifreport-VERSION.provenance.json, the build's provenance
# made from the buildinfo alone (packaging/artefacts/provenance.py), and then FOLDER/SHA256SUMS
# over every artefact, the buildinfo and the provenance.
# The buildinfo is deb822, in the spirit of Debian's .buildinfo: a first paragraph with the
# source's version, commit and SOURCE_DATE_EPOCH and the SHA-256 and size of every artefact; a
# paragraph for each build root with every package installed in it; one for each sysroot with
# the packages unpacked into it; and one for each musl runtime with the source packages it
# was built from. Every package is "name:arch (= version)", with the SHA-256 and size of its .deb
# under Checksums-Sha256, named as in the archive's pool; every source package is
# "name (= version)", with the SHA-256 and size of its .dsc and of each file the .dsc lists.
#
# usage: packaging/artefacts/buildinfo.sh FOLDER ROOTS SYSROOTS RUNTIMES
#   ROOTS     lines "RELEASE FOLDER", each build root's (packaging/environment/build_root.sh)
#   SYSROOTS  lines "ARCH FOLDER", each sysroot's (packaging/environment/fetch_sysroot.sh), whose
#             release its folder names; an architecture may have one of each release
#   RUNTIMES  lines "ARCH FOLDER", each musl runtime's
#             (packaging/environment/musl_runtime.sh)
# IFREPORT_VERSION, IFREPORT_COMMIT and SOURCE_DATE_EPOCH must be set.
set -euo pipefail
out=$1
roots=$2
sysroots=$3
runtimes=$4
source "$(dirname "$0")/../environment/targets.sh"
: "${IFREPORT_VERSION:?must be set}" "${IFREPORT_COMMIT:?must be set}" "${SOURCE_DATE_EPOCH:?must be set}"
export LC_ALL=C
buildinfo=ifreport-$IFREPORT_VERSION.buildinfo
provenance=ifreport-$IFREPORT_VERSION.provenance.json

# Every artefact below the current folder, the feeds' folders among them, less those of FIND's
# further tests: the signatures and repositories/, which are made after this, are none.
artefacts() {
  find . \( -path ./repositories -prune \) -o -type f ! -name 'SHA256SUMS*' "$@" -printf '%P\n'
}

# The fields of a list of packages (name, architecture, version, SHA-256, size a line).
package_fields() {
  local list=$1 field=$2
  echo "$field:"
  awk '{ print " " $1 ":" $2 " (= " $3 ")" (NR == lines ? "" : ",") }' lines="$(wc -l < "$list")" "$list"
  echo "Checksums-Sha256:"
  awk '{ version = $3; sub(/^[0-9]+:/, "", version); print " " $4 " " $5 " " $1 "_" version "_" $2 ".deb" }' "$list"
}

{
  echo "Format: 1.0"
  echo "Source: ifreport"
  echo "Version: $IFREPORT_VERSION"
  echo "Commit: $IFREPORT_COMMIT"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
  echo "Build-Architecture: $(dpkg --print-architecture)"
  echo "Build-Roots: $(cut -d ' ' -f 1 "$roots" | paste -s -d ' ')"
  echo "Checksums-Sha256:"
  (cd "$out" && artefacts ! -name "$buildinfo" ! -name "$provenance" |
    sort | while read -r file; do
      echo " $(sha256sum < "$file" | cut -d ' ' -f 1) $(stat -c %s "$file") $file"
    done)
  while read -r release folder; do
    echo
    echo "Build-Root: $release"
    echo "Architecture: $(dpkg --print-architecture)"
    package_fields "$folder/packages" Installed-Build-Depends
  done < "$roots"
  while read -r arch folder; do
    echo
    echo "Sysroot: $arch"
    echo "Release: $(cat "$folder/release")"
    package_fields "$folder/pins" Packages
  done < "$sysroots"
  while read -r arch folder; do
    echo
    echo "Runtime: $arch"
    echo "Release: $(cat "$folder/release")"
    cat "$folder/sources"
  done < "$runtimes"
} > "$out/$buildinfo"
python3 -B "$(dirname "$0")/provenance.py" "$out/$buildinfo" > "$out/$provenance"
(cd "$out" && artefacts | sort |
  xargs sha256sum -- > SHA256SUMS)
