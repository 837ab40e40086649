#!/usr/bin/env bash
# Follows what each static binary's notices tell its recipient to do to build it again (the
# relinking that the LGPL asks to make possible), on a recorded release: in a work tree of the
# release's commit, as root, packaging/environment/static_build.sh --pins BUILDINFO ARCH, the
# command that the notices give. Its binary, stripped as the release strips it in the same pinned
# root, must be the one the record names, bit for bit.
#
# usage: tests/e2e/release/check_static_build.sh RECORD NOTICES ARCH...
# RECORD is the release's record (releases/VERSION/), NOTICES a folder of the release's
# ifreport-ARCH.notices.txt (its rebuild, say).
set -euo pipefail
record=$(realpath "$1")
notices=$(realpath "$2")
shift 2
cd "$(dirname "$0")/../../.."
version=$(basename "$record")
buildinfo=$record/ifreport-$version.buildinfo
commit=$(python3 -B packaging/artefacts/buildinfo.py field "$buildinfo" Commit)
source packaging/work_tree.sh
work=$(mktemp -d)
work_tree "$work" "$work/tree" "$commit"
mkdir "$work/pins"
python3 -B packaging/artefacts/buildinfo.py pins "$buildinfo" "$work/pins" > /dev/null
cd "$work/tree"
source packaging/environment/targets.sh
for arch in "$@"; do
  command="packaging/environment/static_build.sh --pins ifreport-$version.buildinfo $arch"
  grep -qF "\`$command\`" "$notices/ifreport-$arch.notices.txt" ||
    { echo "the notices of ifreport-$arch do not give $command"; exit 1; }
  cp "$buildinfo" "$work/tree/ifreport-$version.buildinfo"
  build=$($command)
  release=$(runtime_release "$arch")
  if is_musl "$arch"; then strip=llvm-strip-$(llvm_version "$release"); else strip=$(target_triplet "$arch")-strip; fi
  packaging/environment/in_root.sh "$(packaging/environment/build_root.sh "$release" "$work/pins/root-$release")" \
    --bind "$work" "$strip" -o "$work/ifreport-$arch" "$build/ifreport"
  recorded=$(python3 -B packaging/artefacts/buildinfo.py artefacts "$buildinfo" | awk -v file="ifreport-$arch" '$3 == file { print $1 }')
  [ "$(sha256sum < "$work/ifreport-$arch" | cut -d ' ' -f 1)" = "$recorded" ] ||
    { echo "$command does not build the release's ifreport-$arch"; exit 1; }
  echo "$command ($(runtime_kind "$arch")): the release's ifreport-$arch, bit for bit"
done
