#!/usr/bin/env bash
# Keeps the artefacts of a release folder that its buildinfo records, under IFREPORT_CACHE
# (default /var/cache/ifreport) in artefacts/SHA256, each named by its SHA-256, so that a later
# build that makes one of them differently can be compared with the recorded bytes (diffoscope).
# Only the recorded artefacts are kept, and only those that have the recorded SHA-256; what an
# earlier record kept goes.
#
# usage: packaging/artefacts/keep_artefacts.sh BUILDINFO FOLDER
#        packaging/artefacts/keep_artefacts.sh --find BUILDINFO FILE   prints the kept path of FILE
#        as BUILDINFO records it, or nothing where it is not kept
set -euo pipefail
cache=${IFREPORT_CACHE:-/var/cache/ifreport}/artefacts
# Each recorded artefact's SHA-256 and name.
recorded() {
  python3 -B "$(dirname "$0")/buildinfo.py" artefacts "$1" | awk '{ print $1, $3 }'
}
if [ "$1" = --find ]; then
  sha=$(recorded "$2" | awk -v file="$3" '$2 == file { print $1 }')
  [ -z "$sha" ] || [ ! -f "$cache/$sha" ] || echo "$cache/$sha"
  exit 0
fi
buildinfo=$1
folder=$2
mkdir -p "$cache"
declare -A wanted=()
while read -r sha file; do
  wanted[$sha]=1
  [ ! -f "$cache/$sha" ] || continue
  [ -f "$folder/$file" ] && [ "$(sha256sum < "$folder/$file" | cut -d ' ' -f 1)" = "$sha" ] || continue
  cp "$folder/$file" "$cache/$sha.partial"
  mv "$cache/$sha.partial" "$cache/$sha"
done < <(recorded "$buildinfo")
for kept in "$cache"/*; do
  [ -e "$kept" ] || continue
  [ -n "${wanted[$(basename "$kept")]:-}" ] || rm -f "$kept"
done
