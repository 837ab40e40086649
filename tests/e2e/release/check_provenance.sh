#!/usr/bin/env bash
# Checks the release's SHA256SUMS over every artefact, the buildinfo among them, and the
# provenance against SHA256SUMS and the buildinfo (check_provenance.py).
#
# usage: tests/e2e/release/check_provenance.sh
source "$(dirname "$0")/release_checks.sh"
(cd dist && sha256sum --quiet -c SHA256SUMS)
grep -q " ifreport-$version.buildinfo\$" dist/SHA256SUMS || { echo "SHA256SUMS does not list the buildinfo"; exit 1; }
grep -q " ifreport-$version.tar.xz\$" dist/SHA256SUMS || { echo "SHA256SUMS does not list the source tarball"; exit 1; }
python3 tests/e2e/release/check_provenance.py dist "$version"
