#!/usr/bin/env bash
# Checks the release's SBOMs: every one (each static binary's, .deb's, RPM's and pacman package's,
# the image index's) validates against CycloneDX's published schema; each image platform carries its
# binary's SBOM; and each static binary's, against its build's link map and the Debian packages of
# its architecture downloaded afresh here (check_static.py), or for a soft-float one, the runtime it
# linked and the .dsc of its source packages downloaded afresh (check_built.py). Then once the other way: a binary that
# linked the cross toolchain's C library, under an SBOM that names the current libc6-dev, must fail
# that check (the release's link map, with the cross toolchain's files in the sysroot's place).
#
# usage: tests/e2e/sbom/run_sbom.sh DIST
#   DIST is the release folder (packaging/release.sh), built in this tree, whose static build
#   folders (build-static, build-static-ARCH) still hold their link maps.
# Needs npm (the schema), /usr/bin/python3 with Debian's python3-jsonschema, and the network to
# the Debian mirror that the machine's apt sources name.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "$here/../../.." && pwd)
dist=$(realpath "$1")
cd "$tree"
source packaging/environment/targets.sh
fail() {
  echo "$*" >&2
  exit 1
}
cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
source packaging/environment/debian_archive.sh

schema=$(bash "$here/fetch_schema.sh")
sboms=("$dist"/*.cdx.json)
pacman_packages=0
for target in "${targets[@]}"; do
  read -r arch _ <<< "$target"
  ! pacman_arch "$arch" > /dev/null || pacman_packages=$((pacman_packages + 1))
done
statics=$(static_arches | wc -l)
[ "${#sboms[@]}" -eq $((statics + 2 * ${#targets[@]} + pacman_packages + 1)) ] ||
  fail "the release holds ${#sboms[@]} SBOMs, not one for each static binary, .deb, RPM, pacman package and the image"
for sbom in "${sboms[@]}"; do
  grep -q " $(basename "$sbom")\$" "$dist/SHA256SUMS" || fail "SHA256SUMS does not list $sbom"
done
# The OpenWrt feeds' packages (an .ipk and an apk v3 package for each OpenWrt architecture) and
# the Alpine repository's, each with its SBOM beside it.
feed_packages=0
for arch in $(static_arches); do
  openwrt=$(target_named "$arch" openwrt) && feed_packages=$((feed_packages + 2 * $(tr , '\n' <<< "$openwrt" | wc -l)))
  ! target_named "$arch" alpine > /dev/null || feed_packages=$((feed_packages + 1))
done
mapfile -t feed_sboms < <(cd "$dist" && find openwrt alpine -name '*.cdx.json' | sort)
[ "${#feed_sboms[@]}" -eq "$feed_packages" ] ||
  fail "the feeds hold ${#feed_sboms[@]} SBOMs, not one for each of their $feed_packages packages"
for sbom in "${feed_sboms[@]}"; do
  grep -q " $sbom\$" "$dist/SHA256SUMS" || fail "SHA256SUMS does not list $sbom"
done
/usr/bin/python3 "$here/validate_cyclonedx.py" "$schema" "${sboms[@]}" "${feed_sboms[@]/#/$dist/}"

# The SBOM inside each image platform is the one beside its static binary.
/usr/bin/python3 - "$dist" << 'IMAGE'
import gzip, io, json, os, sys, tarfile
dist = sys.argv[1]
with tarfile.open(os.path.join(dist, "ifreport-oci.tar")) as archive:
    def blob(digest):
        return archive.extractfile("./blobs/" + digest.replace(":", "/")).read()
    top = json.loads(archive.extractfile("./index.json").read())
    for entry in json.loads(blob(top["manifests"][0]["digest"]))["manifests"]:
        [layer] = json.loads(blob(entry["digest"]))["layers"]
        with tarfile.open(fileobj=io.BytesIO(gzip.decompress(blob(layer["digest"])))) as t:
            [member] = [m for m in t.getmembers()
                        if m.name.lstrip("./") == "usr/share/doc/ifreport/sbom.cdx.json"]
            inside = t.extractfile(member).read()
        props = json.loads(inside)["metadata"]["component"]["properties"]
        arch = next(p["value"] for p in props if p["name"] == "debian:architecture")
        with open(os.path.join(dist, f"ifreport-{arch}.cdx.json"), "rb") as f:
            if f.read() != inside:
                sys.exit(f"the {arch} image's SBOM is not ifreport-{arch}.cdx.json")
        print(f"image {entry['platform']['architecture']}{entry['platform'].get('variant', '')}: "
              f"carries ifreport-{arch}.cdx.json")
IMAGE

# Downloads afresh, into FOLDER, the Debian packages that an SBOM names, of ARCH in its release:
# unpacked into FOLDER/root, their versions in FOLDER/versions.
fetch_afresh() {
  local arch=$1 sbom=$2 folder=$3 release package
  release=$(runtime_release "$arch")
  mapfile -t packages < <(/usr/bin/python3 -c '
import json, sys
for c in json.load(open(sys.argv[1]))["components"]:
    for p in c["properties"]:
        if p["name"] == "debian:package":
            print(p["value"].split()[0])' "$sbom")
  debian_apt_state "$folder/apt" "$arch" "$release-security" "$release" "$release-updates"
  mkdir -p "$folder/debs" "$folder/root"
  (cd "$folder/debs" && APT_CONFIG=$folder/apt/apt.conf apt-get -qq download "${packages[@]}" > /dev/null) ||
    fail "cannot download ${packages[*]} for $arch"
  : > "$folder/versions"
  for package in "${packages[@]}"; do
    deb=$(ls "$folder/debs/${package}"_*.deb)
    dpkg-deb -x "$deb" "$folder/root"
    echo "$package $(dpkg-deb -f "$deb" Version)" >> "$folder/versions"
  done
}

# The source packages of the soft-float runtimes of RELEASE, as its archive serves them today:
# "SOURCE VERSION DSC SHA-256" lines in FOLDER/fresh, the .dsc files downloaded afresh.
fetch_sources_afresh() {
  local release=$1 folder=$2 package version dsc
  [ ! -f "$folder/fresh" ] || return 0
  debian_source_state "$folder/apt" "$release"
  : > "$folder/fresh.partial"
  for package in musl "llvm-toolchain-$(llvm_version "$release")"; do
    version=$(debian_source_version "$folder/apt/apt.conf" "$package")
    mkdir -p "$folder/dsc"
    dsc=${package}_${version#*:}.dsc
    if (cd "$folder/dsc" && APT_CONFIG=$folder/apt/apt.conf apt-get -qq source --download-only --dsc-only \
      "$package=$version" > /dev/null 2>&1); then
      echo "$package $version $dsc $(sha256sum < "$folder/dsc/$dsc" | cut -d ' ' -f 1)" >> "$folder/fresh.partial"
    else
      # Where the archive serves no .dsc, the runtime is built from the upstream tarball that the
      # signed index lists.
      debian_upstream_tarball "$folder/apt/apt.conf" "$package" "$version" |
        awk -v package="$package" -v version="$version" '{ print package, version, $3, $1 }' >> "$folder/fresh.partial"
      grep -q "^$package " "$folder/fresh.partial" || fail "the archive lists neither a .dsc nor an upstream tarball of $package=$version"
    fi
  done
  mv "$folder/fresh.partial" "$folder/fresh"
}
for arch in $(static_arches); do
  build=build-$(static_preset "$arch")
  if is_musl "$arch"; then
    fetch_sources_afresh "$(runtime_release "$arch")" "$cache/sources-$(runtime_release "$arch")"
    /usr/bin/python3 "$here/check_built.py" "$build/ifreport.map" "$(cat "$build/sysroot")/root" \
      "$dist/ifreport-$arch.cdx.json" "$cache/sources-$(runtime_release "$arch")/fresh"
  else
    fetch_afresh "$arch" "$dist/ifreport-$arch.cdx.json" "$cache/$arch"
    /usr/bin/python3 "$here/check_static.py" "$build/ifreport.map" "$(cat "$build/sysroot")/root" \
      "$dist/ifreport-$arch.cdx.json" "$cache/$arch"
  fi
done

# The arm64 link again, as if from a copy of its sysroot whose C library and start files are the
# cross toolchain's (libc6-dev-arm64-cross), which the SBOM still calls libc6-dev's: the release's
# link map with the copy in the sysroot's place, so that every file it names is read from there.
sysroot=$(cat build-static-arm64/sysroot)
cross=$cache/cross-sysroot
cp -a "$sysroot" "$cross"
arm64_root=$(packaging/environment/build_root.sh "$(runtime_release arm64)")
for file in libc.a crt1.o crti.o crtn.o; do
  cp "$arm64_root/root/usr/aarch64-linux-gnu/lib/$file" "$cross/root/usr/lib/aarch64-linux-gnu/$file"
done
mkdir "$cache/cross-build"
sed "s|$sysroot/|$cross/|g" build-static-arm64/ifreport.map > "$cache/cross-build/ifreport.map"
grep -qF "$cross/root/usr/lib/aarch64-linux-gnu/libc.a" "$cache/cross-build/ifreport.map" ||
  fail "the arm64 link map names no libc.a of its sysroot"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) IFREPORT_VERSION=0 IFREPORT_COMMIT=$(git rev-parse HEAD) \
  python3 packaging/artefacts/sbom.py static arm64 build-static-arm64/ifreport "$cache/cross-build/ifreport.map" \
  "$cross" > "$cache/cross.cdx.json"
if /usr/bin/python3 "$here/check_static.py" "$cache/cross-build/ifreport.map" "$cross/root" \
  "$cache/cross.cdx.json" "$cache/arm64" > "$cache/cross.txt"; then
  cat "$cache/cross.txt"
  fail "a link with the cross toolchain's libc.a passed the check"
fi
grep -q "libc.a: the SHA-256 of the linked file is not that of the file in the current Debian package" \
  "$cache/cross.txt" || { cat "$cache/cross.txt"; fail "the cross toolchain's libc.a failed for another reason"; }
echo "the arm64 link with the cross toolchain's libc.a fails the check:"
sed 's/^/  /' "$cache/cross.txt"

# And the arm64 SBOM as it would read from a sysroot the archive has since moved past: it names an
# older libc6-dev than the one downloaded.
/usr/bin/python3 - "$dist/ifreport-arm64.cdx.json" "$cache/stale.cdx.json" << 'STALE'
import json, sys
sbom = json.load(open(sys.argv[1]))
for component in sbom["components"]:
    for prop in component["properties"]:
        if prop["name"] == "debian:package" and prop["value"].startswith("libc6-dev "):
            prop["value"] = "libc6-dev 2.36-9+deb12u1 arm64"
json.dump(sbom, open(sys.argv[2], "w"))
STALE
if /usr/bin/python3 "$here/check_static.py" build-static-arm64/ifreport.map \
  "$(cat build-static-arm64/sysroot)/root" "$cache/stale.cdx.json" "$cache/arm64" > "$cache/stale.txt"; then
  fail "an SBOM that names libc6-dev 2.36-9+deb12u1 passed the check"
fi
grep -q "the SBOM names libc6-dev 2.36-9+deb12u1; the archive serves" "$cache/stale.txt" ||
  { cat "$cache/stale.txt"; fail "the stale SBOM failed for another reason"; }
echo "an arm64 SBOM that names an older libc6-dev fails the check:"
sed 's/^/  /' "$cache/stale.txt"

# And the mips SBOM as it would read from a runtime built of an older musl than the archive's.
/usr/bin/python3 - "$dist/ifreport-mips.cdx.json" "$cache/stale-mips.cdx.json" << 'STALE'
import json, sys
sbom = json.load(open(sys.argv[1]))
for component in sbom["components"]:
    if component["name"] == "musl":
        component["version"] = "1.2.2-1"
json.dump(sbom, open(sys.argv[2], "w"))
STALE
mips_build=build-$(static_preset mips)
if /usr/bin/python3 "$here/check_built.py" "$mips_build/ifreport.map" "$(cat "$mips_build/sysroot")/root" \
  "$cache/stale-mips.cdx.json" "$cache/sources-$(runtime_release mips)/fresh" > "$cache/stale-mips.txt"; then
  fail "a mips SBOM that names musl 1.2.2-1 passed the check"
fi
grep -q "the SBOM names musl 1.2.2-1; the archive serves" "$cache/stale-mips.txt" ||
  { cat "$cache/stale-mips.txt"; fail "the stale mips SBOM failed for another reason"; }
echo "a mips SBOM that names an older musl fails the check:"
sed 's/^/  /' "$cache/stale-mips.txt"
