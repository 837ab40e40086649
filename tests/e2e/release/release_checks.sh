# Sourced by the checks of a release (in dist/ of the source tree, or a folder they are given):
# they run from the tree's top, with the tables of targets (packaging/environment/targets.sh),
# the release's version, a folder of their own in top that goes when they end, and index_digest.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../.."
source packaging/environment/targets.sh
version=$(packaging/version.sh)
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
# The digest of the manifest list of the OCI image archive FILE.
index_digest() {
  tar -xOf "$1" ./index.json | python3 -c 'import json, sys; print(json.load(sys.stdin)["manifests"][0]["digest"])'
}
