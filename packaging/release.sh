#!/usr/bin/env bash
# Builds the release artefacts of every architecture into one folder: for each, the stripped
# static binary (ifreport-ARCH) with the notices of the libraries it embeds
# (ifreport-ARCH.notices.txt), the .deb and the RPM of the static binary; then the OCI image of
# them all (ifreport-oci.tar) and SHA256SUMS over everything. Every artefact has its SBOM beside
# it, the artefact's name with .cdx.json for its extension (packaging/sbom.py). Static builds that
# are already there are reused.
#
# usage: [IFREPORT_SIGNING_KEY=KEYID] packaging/release.sh [FOLDER]   (default dist)
# Needs Debian's cross compilers, mmdebstrap, rpmbuild, umoci and buildah, and root for the
# static builds for another Debian release than this machine's (packaging/static_build.sh). Each
# static binary links its architecture's runtime from Debian's packages of today
# (packaging/fetch_sysroot.sh); a foreign .deb's Depends come from that architecture's runtime
# packages, which packaging/fetch_runtime.sh fetches without installing them. With
# IFREPORT_SIGNING_KEY, a key of the caller's GnuPG home, it also writes
# FOLDER/repositories/: signed apt and RPM repositories of the packages
# (packaging/repositories.sh). The artefacts that SHA256SUMS lists are never signed and are the
# same bytes with or without it.
#
# The same commit gives the same bytes wherever it is built, by whom and when: the build paths are
# mapped out of the binaries (cmake/Reproducible.cmake), every time in every artefact is
# SOURCE_DATE_EPOCH (by default the last commit's time), and modes do not follow the umask.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist}
source packaging/targets.sh
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
IFREPORT_COMMIT=$(git rev-parse HEAD)
IFREPORT_VERSION=$(sed -nE 's/^project\(ifreport VERSION ([^ )]+).*/\1/p' CMakeLists.txt)
export SOURCE_DATE_EPOCH IFREPORT_COMMIT IFREPORT_VERSION
rm -rf "$out"
mkdir -p "$out"
static_sboms=()
for target in "${targets[@]}"; do
  read -r arch triplet _ rpm_arch <<< "$target"
  package_preset=$arch
  [ "$arch" = amd64 ] && package_preset=default
  static=$(packaging/static_build.sh "$arch")
  "$triplet-strip" -o "$out/ifreport-$arch" "$static/ifreport"
  python3 packaging/sbom.py static "$arch" "$out/ifreport-$arch" "$static/ifreport.map" \
    "$(cat "$static/sysroot")" > "$out/ifreport-$arch.cdx.json"
  static_sboms+=("$out/ifreport-$arch.cdx.json")
  python3 packaging/sbom.py notices "$arch" "$static/ifreport.map" "$(cat "$static/sysroot")" \
    > "$out/ifreport-$arch.notices.txt"
  rpm=$(packaging/rpm/build.sh "$rpm_arch" "$out/ifreport-$arch" "$out/ifreport-$arch.notices.txt" \
    "$out")
  python3 packaging/sbom.py rpm "$arch" "$rpm" "$out/ifreport-$arch.cdx.json" > "${rpm%.rpm}.cdx.json"

  # The package's build has no tests; another architecture's Depends come from its runtime
  # packages, fetched unpacked.
  build=build-deb-$arch
  runtime=
  [ "$arch" = amd64 ] || runtime=$(packaging/fetch_runtime.sh "$arch")
  cmake --preset "$package_preset" -B "$build" -DIFREPORT_TESTS=OFF \
    -DIFREPORT_DEB_RUNTIME="$runtime" > /dev/null
  cmake --build "$build" > /dev/null
  rm -f "$build"/ifreport_*.deb
  # CPack gives the .deb's own members the umask's modes and has no setting for them.
  (cd "$build" && umask 022 && cpack -G DEB > /dev/null)
  cp "$build"/ifreport_*_"$arch".deb "$out/"
  deb=$(ls "$out"/ifreport_*_"$arch".deb)
  python3 packaging/sbom.py deb "$arch" "$deb" > "${deb%.deb}.cdx.json"
  echo "$arch: ifreport-$arch $(basename "$deb") $(basename "$rpm")"
done
packaging/oci_image.sh "$out"
python3 packaging/sbom.py image "$out/ifreport-oci.tar" "${static_sboms[@]}" > "$out/ifreport-oci.cdx.json"
echo "image: ifreport-oci.tar"
(cd "$out" && LC_ALL=C sha256sum -- * > SHA256SUMS)
echo "release artefacts in $out, with SHA256SUMS"
if [ -n "${IFREPORT_SIGNING_KEY:-}" ]; then
  packaging/repositories.sh "$out" "$IFREPORT_SIGNING_KEY"
  echo "repositories signed by $IFREPORT_SIGNING_KEY in $out/repositories"
fi
