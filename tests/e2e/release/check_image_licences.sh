#!/usr/bin/env bash
# Checks that each image platform's configuration labels it with the licence of the binary it
# holds.
#
# usage: tests/e2e/release/check_image_licences.sh
source "$(dirname "$0")/package_checks.sh"
statics=$(image_arches | wc -l)
labelled=0
while read -r platform label; do
  arch=$(platform_arch "$platform") || { echo "the image has a platform of no architecture: $platform"; exit 1; }
  licence=$(licence_of "$arch")
  [ "$label" = "$licence" ] ||
    { echo "the image of $platform is labelled with the licence '$label', not $licence"; exit 1; }
  labelled=$((labelled + 1))
done < <(python3 tests/e2e/release/image_labels.py dist/ifreport-oci.tar "$(index_digest dist/ifreport-oci.tar)")
[ "$labelled" -eq "$statics" ] || { echo "$labelled of $statics image platforms are labelled with a licence"; exit 1; }
echo "image: each of the $statics platforms labelled org.opencontainers.image.licenses with its binary's licence"
