#!/usr/bin/env bash
# Prints the build root of RELEASE as a buildinfo records it (packaging/environment/build_root.sh
# with its list), by default the repository's record, packaging/release.buildinfo: the root that
# the release is rebuilt in, kept in IFREPORT_CACHE, for the tests that compile in it. A root of
# the archive's newest versions would take the record's place in the cache.
#
# usage: packaging/environment/recorded_root.sh RELEASE [BUILDINFO]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
release=$1
buildinfo=${2:-$here/../release.buildinfo}
pins=$(mktemp -d)
trap 'rm -rf "$pins"' EXIT
python3 -B "$here/../artefacts/buildinfo.py" pins "$buildinfo" "$pins" > "$pins/lists"
list=$(awk -v release="$release" '$1 == "root" && $2 == release { print $4 }' "$pins/lists")
[ -n "$list" ] || { echo "recorded_root.sh: $buildinfo records no build root of $release" >&2; exit 1; }
"$here/build_root.sh" "$release" "$list"
