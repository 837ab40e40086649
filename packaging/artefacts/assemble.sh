#!/usr/bin/env bash
# Makes what the release wraps around the compiled artefacts in FOLDER (packaging/artefacts/
# compile.sh), inside the packaging release's build root: for each static binary the notices of
# what it embeds and its SBOM; for each target architecture its RPM, its pacman package where the
# Arch family runs the architecture, and the SBOMs of the RPM, the pacman package and the .deb;
# then the OCI image of every static binary and its SBOM, and the OpenWrt feeds and Alpine
# repositories of the static binaries, unsigned, with each package's SBOM beside it
# (packaging/artefacts/feeds/build.py). STATICS is a file of lines
# "ARCH SYSROOT", the sysroot or musl runtime each static binary was linked against.
#
# usage: packaging/artefacts/assemble.sh FOLDER STATICS
set -euo pipefail
out=$1
statics=$2
cd "$(dirname "$0")/../.."
source packaging/environment/targets.sh
work_feeds=$(mktemp)
trap 'rm -f "$work_feeds"' EXIT
for arch in $(static_arches); do
  static=build-$(static_preset "$arch")
  sysroot=$(awk -v arch="$arch" '$1 == arch { print $2 }' "$statics")
  python3 packaging/artefacts/sbom.py static "$arch" "$out/ifreport-$arch" "$static/ifreport.map" \
    "$sysroot" > "$out/ifreport-$arch.cdx.json"
  python3 -B packaging/artefacts/notices.py "$arch" "$static/ifreport.map" "$sysroot" \
    > "$out/ifreport-$arch.notices.txt"
  target_triplet "$arch" > /dev/null || echo "$arch: ifreport-$arch only"
done
for target in "${targets[@]}"; do
  read -r arch _ _ rpm_arch <<< "$target"
  rpm=$(packaging/artefacts/rpm/build.sh "$rpm_arch" "$out/ifreport-$arch" \
    "$out/ifreport-$arch.notices.txt" "$out/ifreport-$arch.cdx.json" "$out")
  python3 packaging/artefacts/sbom.py rpm "$arch" "$rpm" "$out/ifreport-$arch.cdx.json" > "${rpm%.rpm}.cdx.json"
  deb=$(ls "$out"/ifreport_*_"$arch".deb)
  python3 packaging/artefacts/sbom.py deb "$arch" "$deb" > "${deb%.deb}.cdx.json"
  pacman=
  if pacman_arch=$(pacman_arch "$arch"); then
    pacman=$(packaging/artefacts/arch/build.sh "$pacman_arch" "$out/ifreport-$arch" \
      "$out/ifreport-$arch.notices.txt" "$out/ifreport-$arch.cdx.json" "$out")
    python3 packaging/artefacts/sbom.py pacman "$arch" "$pacman" "$out/ifreport-$arch.cdx.json" \
      > "${pacman%.pkg.tar.zst}.cdx.json"
  fi
  echo "$arch: ifreport-$arch $(basename "$deb") $(basename "$rpm")${pacman:+ $(basename "$pacman")}"
done
packaging/artefacts/oci_image.sh "$out"
image_sboms=()
for arch in $(image_arches); do
  image_sboms+=("$out/ifreport-$arch.cdx.json")
done
python3 packaging/artefacts/sbom.py image "$out/ifreport-oci.tar" "${image_sboms[@]}" > "$out/ifreport-oci.cdx.json"
echo "image: ifreport-oci.tar"
python3 -B packaging/artefacts/feeds/build.py "$out" > "$work_feeds"
while read -r format feed_arch arch package; do
  python3 packaging/artefacts/sbom.py feed "$format" "$feed_arch" "$arch" "$package" "$out/ifreport-$arch.cdx.json" \
    > "${package%.*}.cdx.json"
done < "$work_feeds"
echo "feeds: $(awk '{ n[$1]++ } END { printf "%d .ipk, %d apk v3, %d apk v2 packages", n["ipk"], n["apk3"], n["apk2"] }' "$work_feeds")"
