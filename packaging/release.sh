#!/usr/bin/env bash
# Builds the release artefacts of every architecture into one folder: for each, the stripped
# static binary (ifreport-ARCH) and the .deb; then SHA256SUMS over them all. Builds that are
# already there are reused.
#
# usage: packaging/release.sh [FOLDER]   (default dist)
# Needs Debian's cross compilers; a foreign .deb's Depends come from that architecture's runtime
# packages, which packaging/fetch_runtime.sh fetches without installing them.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist}
source packaging/targets.sh
rm -rf "$out"
mkdir -p "$out"
for target in "${targets[@]}"; do
  read -r arch triplet _ <<< "$target"
  static_preset=static-$arch
  [ "$arch" = amd64 ] && static_preset=static
  cmake --workflow --preset "$static_preset" > /dev/null
  "$triplet-strip" -o "$out/ifreport-$arch" "build-$static_preset/ifreport"
  if [ "$arch" = amd64 ]; then
    rm -f build/ifreport_*.deb
    cmake --workflow --preset package > /dev/null
    cp build/ifreport_*_amd64.deb "$out/"
  else
    # The Depends of another architecture come from its runtime packages, fetched unpacked.
    runtime=$(packaging/fetch_runtime.sh "$arch")
    rm -f "build-$arch"/ifreport_*.deb
    cmake --preset "$arch" -DIFREPORT_DEB_RUNTIME="$runtime" > /dev/null
    cmake --build --preset "$arch" > /dev/null
    cpack --preset "deb-$arch" > /dev/null
    cp "build-$arch"/ifreport_*_"$arch".deb "$out/"
  fi
  echo "$arch: $(cd "$out" && ls -1 ./*"$arch"* | tr '\n' ' ')"
done
(cd "$out" && sha256sum -- * > SHA256SUMS)
echo "release artefacts in $out, with SHA256SUMS"
