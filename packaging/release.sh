#!/usr/bin/env bash
# Builds the release artefacts of every architecture into one folder: for each, the stripped
# static binary (ifreport-ARCH), the .deb and the RPM of the static binary; then the OCI image of
# them all (ifreport-oci.tar) and SHA256SUMS over everything. Static builds that are already
# there are reused.
#
# usage: [IFREPORT_SIGNING_KEY=KEYID] packaging/release.sh [FOLDER]   (default dist)
# Needs Debian's cross compilers, rpmbuild, umoci and buildah; a foreign .deb's Depends come from
# that architecture's runtime packages, which packaging/fetch_runtime.sh fetches without
# installing them. With IFREPORT_SIGNING_KEY, a key of the caller's GnuPG home, it also writes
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
export SOURCE_DATE_EPOCH
rm -rf "$out"
mkdir -p "$out"
for target in "${targets[@]}"; do
  read -r arch triplet _ rpm_arch <<< "$target"
  static_preset=static-$arch
  package_preset=$arch
  if [ "$arch" = amd64 ]; then
    static_preset=static
    package_preset=default
  fi
  cmake --workflow --preset "$static_preset" > /dev/null
  "$triplet-strip" -o "$out/ifreport-$arch" "build-$static_preset/ifreport"
  rpm=$(packaging/rpm/build.sh "$rpm_arch" "$out/ifreport-$arch" "$out")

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
  echo "$arch: ifreport-$arch $(basename "$out"/ifreport_*_"$arch".deb) $(basename "$rpm")"
done
packaging/oci_image.sh "$out"
echo "image: ifreport-oci.tar"
(cd "$out" && LC_ALL=C sha256sum -- * > SHA256SUMS)
echo "release artefacts in $out, with SHA256SUMS"
if [ -n "${IFREPORT_SIGNING_KEY:-}" ]; then
  packaging/repositories.sh "$out" "$IFREPORT_SIGNING_KEY"
  echo "repositories signed by $IFREPORT_SIGNING_KEY in $out/repositories"
fi
