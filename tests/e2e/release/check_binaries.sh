#!/usr/bin/env bash
# Checks the release's static binaries: one for every target and for each architecture of no
# package (big-endian mips and mips64, 32-bit PowerPC), and an image platform for each of them
# that OCI names; every one's ELF properties as the table of targets says
# (check_static_elf.sh); and amd64's loaded at another address on every run.
#
# usage: tests/e2e/release/check_binaries.sh
source "$(dirname "$0")/release_checks.sh"
# One .deb and one RPM for every target; one static binary for every target and for the
# architectures of no package, and one image platform for each that OCI names.
statics=$(static_arches | wc -l)
images=$(image_arches | wc -l)
binaries=$(grep -c ' ifreport-[a-z0-9]*$' dist/SHA256SUMS)
debs=$(grep -c ' ifreport_.*\.deb$' dist/SHA256SUMS)
rpms=$(grep -c ' ifreport-.*\.rpm$' dist/SHA256SUMS)
index=$(index_digest dist/ifreport-oci.tar)
platforms=$(tar -xOf dist/ifreport-oci.tar "./blobs/${index/://}" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)["manifests"]))')
[ "$binaries" -eq "$statics" ] && [ "$platforms" -eq "$images" ] && [ "$debs" -eq ${#targets[@]} ] &&
  [ "$rpms" -eq ${#targets[@]} ] || { echo "the release holds $binaries static binaries, $platforms image" \
  "platforms, $debs .debs and $rpms RPMs, not $statics, $images, ${#targets[@]} and ${#targets[@]}"; exit 1; }
for arch in $(static_arches); do
  ! target_release "$arch" > /dev/null || continue
  ! ls dist/*_"$arch".deb dist/*."$arch".rpm dist/*-"$arch".pkg.tar.zst 2> /dev/null ||
    { echo "the release has a package for $arch, which has none"; exit 1; }
done
echo "$statics static binaries, $images image platforms, ${#targets[@]} .debs and RPMs; the image index: $index"
# Every static binary as the table of targets describes it: machine, byte order, type, no
# interpreter or shared library, stack, stripped, and the soft-float ones free of floating point.
for arch in $(static_arches); do
  found=$(bash tests/e2e/release/check_static_elf.sh --stripped "$arch" "dist/ifreport-$arch")
  echo "$arch: static binary, $(stat -c %s "dist/ifreport-$arch") bytes, $found"
done
# Where it is a static PIE, the kernel loads it at another address on every run: where the first
# of its mappings starts, in two runs stopped at their first instruction.
load_address() {
  gdb -q -batch -ex 'set disable-randomization off' -ex starti -ex 'info proc mappings' "$1" 2> /dev/null |
    awk -v file="$(realpath "$1")" '$NF == file { print $1; exit }'
}
first=$(load_address dist/ifreport-amd64)
second=$(load_address dist/ifreport-amd64)
[ -n "$first" ] && [ -n "$second" ] && [ "$first" != "$second" ] ||
  { echo "dist/ifreport-amd64 was loaded at '$first' and then at '$second'"; exit 1; }
echo "amd64: two runs loaded the static PIE at $first and $second"
