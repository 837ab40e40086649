#!/usr/bin/env bash
# Compares a release folder with a buildinfo: every artefact that the buildinfo records, by its
# SHA-256, then the folder's own buildinfo with BUILDINFO itself, and, where the release's
# SHA256SUMS lies beside BUILDINFO (a downloaded release's, or packaging/SHA256SUMS beside the
# repository's record), the provenance, which the buildinfo cannot record, and SHA256SUMS itself.
# Prints "same FILE", "different FILE" or "missing FILE", a line each; exits non-zero when any is
# not the same. packaging/rebuild.sh judges a release by it. With --list it prints what it
# compares with instead, "SHA256 FILE" a line, which packaging/check_record.sh judges by.
#
# usage: packaging/artefacts/compare.sh BUILDINFO FOLDER
#        packaging/artefacts/compare.sh --list BUILDINFO
set -euo pipefail
list=
[ "$1" != --list ] || { list=yes; shift; }
buildinfo=$1
here=$(dirname "$0")
version=$(python3 -B "$here/buildinfo.py" field "$buildinfo" Version)
sums=$(dirname "$buildinfo")/SHA256SUMS
# Each file that BUILDINFO gives the bytes of, "SHA256 FILE".
expected() {
  python3 -B "$here/buildinfo.py" artefacts "$buildinfo" | awk '{ print $1, $3 }'
  echo "$(sha256sum < "$buildinfo" | cut -d ' ' -f 1) ifreport-$version.buildinfo"
  if [ -f "$sums" ]; then
    awk -v file="ifreport-$version.provenance.json" '$2 == file || $2 == "*" file { print $1, file }' "$sums"
    echo "$(sha256sum < "$sums" | cut -d ' ' -f 1) SHA256SUMS"
  fi
}
[ -z "$list" ] || { expected; exit 0; }
folder=$2
status=0
while read -r sha file; do
  if [ ! -f "$folder/$file" ]; then
    echo "missing $file"
    status=1
  elif [ "$(sha256sum < "$folder/$file" | cut -d ' ' -f 1)" = "$sha" ]; then
    echo "same $file"
  else
    echo "different $file"
    status=1
  fi
done < <(expected)
exit "$status"
