#!/usr/bin/env bash
# Follows what each static binary's notices tell its recipient to do to build it again (the
# relinking that the LGPL asks to make possible): packaging/environment/static_build.sh ARCH in
# the release's source, as root. Its binary, stripped as the release strips it, must be the
# release's, bit for bit.
#
# usage: tests/e2e/release/check_static_build.sh DIST ARCH...
set -euo pipefail
dist=$(realpath "$1")
shift
cd "$(dirname "$0")/../../.."
source packaging/environment/targets.sh
for arch in "$@"; do
  grep -qF "packaging/environment/static_build.sh $arch" "$dist/ifreport-$arch.notices.txt" ||
    { echo "the notices of ifreport-$arch do not give static_build.sh $arch"; exit 1; }
  build=$(packaging/environment/static_build.sh "$arch")
  release=$(runtime_release "$arch")
  if is_musl "$arch"; then strip=llvm-strip-$(llvm_version "$release"); else strip=$(target_triplet "$arch")-strip; fi
  out=$(mktemp -d)
  packaging/environment/in_root.sh "$(packaging/environment/build_root.sh "$release")" --bind "$out" \
    "$strip" -o "$out/ifreport" "$build/ifreport"
  cmp "$out/ifreport" "$dist/ifreport-$arch" ||
    { echo "static_build.sh $arch does not build the release's ifreport-$arch"; exit 1; }
  rm -rf "$out"
  echo "static_build.sh $arch ($(runtime_kind "$arch")): the release's ifreport-$arch, bit for bit"
done
