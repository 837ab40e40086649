#!/usr/bin/env bash
# Writes FOLDER/ifreport-oci.tar: one OCI archive holding an image index with one image per
# static binary of an OCI platform (packaging/environment/targets.sh's image_arches), each of
# one layer that holds that architecture's stripped
# static binary FOLDER/ifreport-ARCH as /ifreport, its entrypoint, and in /usr/share/doc/ifreport/
# its SBOM (FOLDER/ifreport-ARCH.cdx.json as sbom.cdx.json, where image scanners look for one) and
# the notices of what it embeds (FOLDER/ifreport-ARCH.notices.txt as NOTICES); its configuration's
# label org.opencontainers.image.licenses is the licence expression of that SBOM.
#
# usage: packaging/artefacts/oci_image.sh FOLDER
# Needs umoci, buildah and GNU tar. Every time in the image (the configurations' created, the
# layer's file times, the archive's entries) is SOURCE_DATE_EPOCH, which must be set.
set -euo pipefail
out=$(realpath "$1")
: "${SOURCE_DATE_EPOCH:?must be set}"
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../environment/targets.sh"
created=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)

work=$(mktemp -d)
list=ifreport-release-$$
cleanup() {
  buildah --storage-driver vfs manifest rm "$list" > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

layout=$work/images
umoci init --layout "$layout"
buildah --storage-driver vfs manifest create "$list" > /dev/null
for arch in $(image_arches); do
  read -r goarch variant <<< "$(image_platform "$arch")"
  bundle=$work/bundle-$arch
  umoci new --image "$layout:$arch"
  umoci unpack --image "$layout:$arch" "$bundle"
  rootfs=$bundle/rootfs
  install -m 0755 "$out/ifreport-$arch" "$rootfs/ifreport"
  install -d -m 0755 "$rootfs/usr" "$rootfs/usr/share" "$rootfs/usr/share/doc" \
    "$rootfs/usr/share/doc/ifreport"
  install -m 0644 "$out/ifreport-$arch.cdx.json" "$rootfs/usr/share/doc/ifreport/sbom.cdx.json"
  install -m 0644 "$out/ifreport-$arch.notices.txt" "$rootfs/usr/share/doc/ifreport/NOTICES"
  chmod 0755 "$rootfs"
  find "$rootfs" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  umoci repack --history.created "$created" --history.created_by "ifreport release" \
    --image "$layout:$arch" "$bundle"
  umoci config --no-history --image "$layout:$arch" --architecture "$goarch" --os linux \
    --created "$created" --config.entrypoint /ifreport \
    --config.label "org.opencontainers.image.licenses=$(python3 -B "$here/sbom.py" licence "$out/ifreport-$arch.cdx.json")"
  buildah --storage-driver vfs manifest add --arch "$goarch" ${variant:+--variant "$variant"} \
    --os linux "$list" "oci:$layout:$arch" > /dev/null
done
buildah --storage-driver vfs manifest push --quiet --all --format oci "$list" "oci:$work/index:latest"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --mode='u=rwX,go=rX' -C "$work/index" -cf "$out/ifreport-oci.tar" .
