#!/usr/bin/env bash
# Writes FOLDER/ifreport-oci.tar: one OCI archive holding an image index with one image per
# architecture of packaging/targets.sh, each of one layer that holds only that architecture's
# stripped static binary FOLDER/ifreport-ARCH as /ifreport, its entrypoint.
#
# usage: packaging/oci_image.sh FOLDER
# Needs umoci, buildah and GNU tar. Every time in the image (the configurations' created, the
# layer's file times, the archive's entries) is SOURCE_DATE_EPOCH, which must be set.
set -euo pipefail
out=$(realpath "$1")
: "${SOURCE_DATE_EPOCH:?must be set}"
source "$(dirname "$0")/targets.sh"
created=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)

# The platform of each architecture as container runtimes name it: architecture and variant.
declare -A platform=([amd64]="amd64" [arm64]="arm64 v8" [armhf]="arm v7" [armel]="arm v5"
  [i386]="386" [s390x]="s390x" [ppc64el]="ppc64le" [mipsel]="mipsle" [mips64el]="mips64le"
  [riscv64]="riscv64")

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
for target in "${targets[@]}"; do
  read -r arch _ <<< "$target"
  read -r goarch variant <<< "${platform[$arch]}"
  bundle=$work/bundle-$arch
  umoci new --image "$layout:$arch"
  umoci unpack --image "$layout:$arch" "$bundle"
  install -m 0755 "$out/ifreport-$arch" "$bundle/rootfs/ifreport"
  chmod 0755 "$bundle/rootfs"
  touch -d "@$SOURCE_DATE_EPOCH" "$bundle/rootfs/ifreport" "$bundle/rootfs"
  umoci repack --history.created "$created" --history.created_by "ifreport release" \
    --image "$layout:$arch" "$bundle"
  umoci config --no-history --image "$layout:$arch" --architecture "$goarch" --os linux \
    --created "$created" --config.entrypoint /ifreport
  buildah --storage-driver vfs manifest add --arch "$goarch" ${variant:+--variant "$variant"} \
    --os linux "$list" "oci:$layout:$arch" > /dev/null
done
buildah --storage-driver vfs manifest push --quiet --all --format oci "$list" "oci:$work/index:latest"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --mode='u=rwX,go=rX' -C "$work/index" -cf "$out/ifreport-oci.tar" .
