#!/usr/bin/env bash
# Compares a release folder with a buildinfo: every artefact that the buildinfo records, by its
# SHA-256, then the folder's own buildinfo with BUILDINFO itself, and, where the release's
# SHA256SUMS lies beside BUILDINFO (a downloaded release's, or packaging/SHA256SUMS beside the
# repository's record), the provenance, which the buildinfo cannot record, and SHA256SUMS itself.
# Prints "same FILE", "different FILE" or "missing FILE", a line each; exits non-zero when any is
# not the same. packaging/rebuild.sh and packaging/check_record.sh judge a release by it.
#
# usage: packaging/artefacts/compare.sh BUILDINFO FOLDER
set -euo pipefail
buildinfo=$1
folder=$2
here=$(dirname "$0")
version=$(python3 -B "$here/buildinfo.py" field "$buildinfo" Version)
sums=$(dirname "$buildinfo")/SHA256SUMS
status=0
while read -r sha _ file; do
  if [ ! -f "$folder/$file" ]; then
    echo "missing $file"
    status=1
  elif [ "$(sha256sum < "$folder/$file" | cut -d ' ' -f 1)" = "$sha" ]; then
    echo "same $file"
  else
    echo "different $file"
    status=1
  fi
done < <(python3 -B "$here/buildinfo.py" artefacts "$buildinfo"
  echo "$(sha256sum < "$buildinfo" | cut -d ' ' -f 1) - ifreport-$version.buildinfo"
  if [ -f "$sums" ]; then
    awk -v file="ifreport-$version.provenance.json" '$2 == file || $2 == "*" file { print $1 " - " file }' "$sums"
    echo "$(sha256sum < "$sums" | cut -d ' ' -f 1) - SHA256SUMS"
  fi)
exit "$status"
