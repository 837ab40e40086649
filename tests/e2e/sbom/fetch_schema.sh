#!/usr/bin/env bash
# Fetches CycloneDX's published JSON schemas: those that the npm registry's
# @cyclonedx/cyclonedx-library carries in res/schema/, at one pinned version, unpacked once under
# IFREPORT_CACHE (default /var/cache/ifreport). Prints the folder of the schemas.
#
# usage: tests/e2e/sbom/fetch_schema.sh
# Needs npm.
set -euo pipefail
library=@cyclonedx/cyclonedx-library@10.5.1
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
folder=$cache/npm/cyclonedx-library-10.5.1
if [ ! -f "$folder/complete" ]; then
  rm -rf "$folder"
  mkdir -p "$folder"
  tarball=$(cd "$folder" && npm pack --silent "$library" 2> /dev/null | tail -n 1) ||
    { echo "cannot fetch $library from the npm registry" >&2; exit 1; }
  tar -xzf "$folder/$tarball" -C "$folder" package/res/schema package/package.json
  touch "$folder/complete"
fi
echo "$folder/package/res/schema"
