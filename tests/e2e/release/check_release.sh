#!/usr/bin/env bash
# Checks the release in dist/ of the source tree (packaging/release.sh, packaging/rebuild.sh)
# against what it must hold:
# SHA256SUMS over every artefact, the buildinfo among them; the provenance against SHA256SUMS and
# the buildinfo; the README's table of runtimes against the table of targets; every static
# binary's runtime still patched by Debian (packaging/check_runtimes.sh), and the check refusing
# what it must; every static binary's ELF properties as the table of targets says
# (check_static_elf.sh) and amd64's loaded at another address on every run; and each .deb, RPM
# and pacman package, its architecture, dependencies and files. Prints what it found.
#
# usage: tests/e2e/release/check_release.sh
set -euo pipefail
cd "$(dirname "$0")/../../.."
source packaging/environment/targets.sh
version=$(sed -nE 's/^project\(ifreport VERSION ([^ )]+).*/\1/p' CMakeLists.txt)
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
(cd dist && sha256sum --quiet -c SHA256SUMS)
grep -q " ifreport-$version.buildinfo\$" dist/SHA256SUMS || { echo "SHA256SUMS does not list the buildinfo"; exit 1; }

# The provenance: every other artefact of SHA256SUMS is a subject, at the SHA-256 listed there, and
# every package of the buildinfo a resolved dependency, at the SHA-256 of its .deb there.
python3 - dist "$version" << 'PROVENANCE'
import json
import re
import sys

dist, version = sys.argv[1:]
name = f"ifreport-{version}.provenance.json"
with open(f"{dist}/SHA256SUMS") as f:
    listed = dict(reversed(line.split()) for line in f)
if name not in listed:
    sys.exit(f"SHA256SUMS does not list {name}")
with open(f"{dist}/{name}") as f:
    statement = json.load(f)
subjects = {s["name"]: s["digest"]["sha256"] for s in statement["subject"]}
del listed[name]
if subjects != listed:
    sys.exit(f"the provenance's subjects are not SHA256SUMS's other artefacts: "
             f"{sorted(set(subjects) ^ set(listed))}")
with open(f"{dist}/ifreport-{version}.buildinfo") as f:
    debs = {m.group(2): m.group(1) for m in re.finditer(r"^ ([0-9a-f]{64}) \d+ (\S+\.deb)$", f.read(), re.M)
            if not m.group(2).startswith("ifreport_")}
predicate = statement["predicate"]
resolved = {d["name"]: d["digest"] for d in predicate["buildDefinition"]["resolvedDependencies"]}
missing = [deb for deb, sha in debs.items() if resolved.get(deb) != {"sha256": sha}]
if missing or statement["predicateType"] != "https://slsa.dev/provenance/v1":
    sys.exit(f"the provenance does not resolve {len(missing)} packages, as {missing[:3]}")
commit = predicate["buildDefinition"]["externalParameters"]["source"]["commit"]
if resolved.get("ifreport") != {"gitCommit": commit}:
    sys.exit("the provenance does not resolve the commit")
print(f"provenance: {len(subjects)} subjects, {len(resolved)} resolved dependencies "
      f"({len(debs)} packages of the roots and sysroots), commit {commit}")
PROVENANCE

# The README's table of runtimes is the one that the table of targets gives.
python3 packaging/environment/targets.py markdown | sed 's/^./  &/' > "$top/runtimes.md"
sed -n '/<!-- runtimes: /,/<!-- end of runtimes -->/p' README.md | sed '1d;$d' | diff - "$top/runtimes.md" ||
  { echo "README.md's table of runtimes is not packaging/environment/targets.py markdown's"; exit 1; }
python3 packaging/environment/targets.py feeds > "$top/feeds.md"
sed -n '/<!-- feeds: /,/<!-- end of feeds -->/p' README.md | sed '1d;$d' | diff - "$top/feeds.md" ||
  { echo "README.md's table of feeds is not packaging/environment/targets.py feeds'"; exit 1; }
# No static binary embeds a runtime that Debian no longer patches, but those that
# packaging/environment/unpatched.txt names with its reason: every SBOM against the archive's own
# Release files and indices.
packaging/check_runtimes.sh dist | tee "$top/runtimes.log"
allowed=$(sed -n 's/^unpatched, allowed: \(ifreport-[a-z0-9]*\):.*/\1/p' "$top/runtimes.log" | sort -u | wc -l)
[ "$allowed" -eq "$(grep -c '^[a-z]' packaging/environment/unpatched.txt || true)" ] ||
  { echo "the runtime check let through other binaries than unpatched.txt names"; exit 1; }
accepted=$(grep -c '^ifreport-[a-z0-9]*: ' "$top/runtimes.log" || true)
[ $((accepted + allowed)) -eq "$(static_arches | wc -l)" ] ||
  { echo "the runtime check accepted $accepted and allowed $allowed of $(static_arches | wc -l) static binaries"; exit 1; }
echo "runtimes: $accepted of $(static_arches | wc -l) static binaries accepted, $allowed allowed unpatched"
# The check refuses what it must, each case naming the binary and the reason: an armel glibc of
# bookworm (armhf's, made armel's), whose security archive no longer serves armel, with nothing
# allowed; a glibc older than the archive's; the MIPS runtime built from bookworm's musl, which
# is not the current stable release's; and an allowance for a binary whose runtime is patched.
mkdir "$top/refused"
python3 - dist "$top/refused" << 'DOCTOR'
import json, shutil, sys
dist, out = sys.argv[1:]
def doctor(arch, change, as_arch=None):
    with open(f"{dist}/ifreport-{arch}.cdx.json") as f:
        sbom = json.load(f)
    for component in sbom["components"]:
        change(component, {p["name"]: p for p in component["properties"]})
    with open(f"{out}/ifreport-{as_arch or arch}.cdx.json", "w") as f:
        json.dump(sbom, f)
def bookworm_armel_glibc(component, properties):
    properties["debian:release"]["value"] = "bookworm"
    for p in component["properties"]:
        if p["name"] == "debian:package":
            p["value"] = p["value"].rsplit(" ", 1)[0] + " armel"
def older_glibc(component, properties):
    for p in component["properties"]:
        if p["name"] == "debian:package" and p["value"].startswith("libc6-dev "):
            p["value"] = "libc6-dev 2.41-12+deb13u1 arm64"
def bookworm_musl(component, properties):
    if component["name"] == "musl":
        component["version"] = "1.2.3-1"
        properties["debian:release"]["value"] = "bookworm"
doctor("armhf", bookworm_armel_glibc, "armel")
doctor("arm64", older_glibc)
doctor("mips", bookworm_musl)
shutil.copy(f"{dist}/ifreport-amd64.cdx.json", out)
DOCTOR
echo "amd64 its runtime moved on" > "$top/stale-allowance.txt"
if packaging/check_runtimes.sh --strict "$top/refused" armel arm64 mips > "$top/refused.log" 2>&1 ||
  packaging/check_runtimes.sh --allowances "$top/stale-allowance.txt" "$top/refused" amd64 >> "$top/refused.log" 2>&1; then
  cat "$top/refused.log"; echo "the runtime check accepted what it must refuse"; exit 1
fi
grep -q "^refused: ifreport-armel: it embeds libc6-dev [^ ]* of bookworm, and bookworm-security serves no armel: no security update of it will come\$" "$top/refused.log" &&
  grep -q "^refused: ifreport-arm64: it embeds libc6-dev 2.41-12+deb13u1, and $(runtime_release arm64), $(runtime_release arm64)-updates and $(runtime_release arm64)-security serve libc6-dev " "$top/refused.log" &&
  grep -q "^refused: ifreport-mips: its runtime is built from bookworm's source package musl 1.2.3-1, and the current stable release is $(runtime_release mips)\$" "$top/refused.log" &&
  grep -q "^refused: ifreport-amd64: its runtime is patched, and $top/stale-allowance.txt still allows it unpatched\$" "$top/refused.log" ||
  { cat "$top/refused.log"; echo "the runtime check refused for other reasons"; exit 1; }
echo "the runtime check refuses, each with its reason:"
grep '^refused: ifreport-[a-z0-9]*: ' "$top/refused.log" | sort -u -t : -k 2,2 | sed 's/^/  /'

# One .deb and one RPM for every target; one static binary and one image platform for every
# target and for big-endian mips, which has no package.
statics=$(static_arches | wc -l)
binaries=$(grep -c ' ifreport-[a-z0-9]*$' dist/SHA256SUMS)
debs=$(grep -c ' ifreport_.*\.deb$' dist/SHA256SUMS)
rpms=$(grep -c ' ifreport-.*\.rpm$' dist/SHA256SUMS)
index_digest() {
  tar -xOf "$1" ./index.json | python3 -c 'import json, sys; print(json.load(sys.stdin)["manifests"][0]["digest"])'
}
index=$(index_digest dist/ifreport-oci.tar)
platforms=$(tar -xOf dist/ifreport-oci.tar "./blobs/${index/://}" |
  python3 -c 'import json, sys; print(len(json.load(sys.stdin)["manifests"]))')
[ "$binaries" -eq "$statics" ] && [ "$platforms" -eq "$statics" ] && [ "$debs" -eq ${#targets[@]} ] &&
  [ "$rpms" -eq ${#targets[@]} ] || { echo "the release holds $binaries static binaries, $platforms image" \
  "platforms, $debs .debs and $rpms RPMs, not $statics, $statics, ${#targets[@]} and ${#targets[@]}"; exit 1; }
! ls dist/*mips.deb dist/*.mips.rpm dist/*-mips.pkg.tar.zst 2> /dev/null ||
  { echo "the release has a package for big-endian mips"; exit 1; }
echo "$statics static binaries and image platforms, ${#targets[@]} .debs and RPMs; the image index: $index"

# The flags of FILE's stack segment: RW wanted everywhere; without the segment the kernel of many
# targets makes the stack executable.
stack_flags() {
  readelf -lW "$1" | awk '$1 == "GNU_STACK" { print $(NF - 1); found = 1 } END { if (!found) print "none" }'
}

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
for arch in "${deb_arches[@]}"; do
  for deb in dist/ifreport_*_"$arch".deb; do
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || { echo "$deb: wrong Architecture"; exit 1; }
    depends=$(dpkg-deb -f "$deb" Depends)
    case "$depends" in *libc6*libstdc++6* | *libstdc++6*libc6*) ;; *)
      echo "$deb: Depends lacks the C or C++ runtime: $depends"; exit 1 ;;
    esac
    lintian --fail-on error,warning "$deb" 2> /dev/null
    dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/ifreport > "$top/deb-binary"
    [ "$(stack_flags "$top/deb-binary")" = RW ] ||
      { echo "$deb: its binary's stack is $(stack_flags "$top/deb-binary"), not RW"; exit 1; }
  done
  echo "$arch: $(basename "$deb"), $(stat -c %s "$deb") bytes, Depends: $depends; lintian clean, stack RW"
done
# The licence of a package that holds ARCH's static binary: the project's, and those of what the
# binary embeds, which its SBOM's components must name, each once.
licence_of() {
  local expected
  case "$(runtime_kind "$1")" in
    glibc) expected="MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    musl) expected="MIT AND Apache-2.0 WITH LLVM-exception" ;;
  esac
  python3 - "dist/ifreport-$1.cdx.json" "$expected" << 'LICENCES' || return 1
import json, sys
sbom, expected = sys.argv[1:]
named = {entry.get("expression") or entry["license"]["id"]
         for component in json.load(open(sbom))["components"] for entry in component["licenses"]}
if named | {"MIT"} != set(expected.split(" AND ")):
    sys.exit(f"{sbom} names the licences {sorted(named)}, not those of {expected}")
LICENCES
  echo "$expected"
}
# Each RPM: its architecture, no requirement but rpm's own features, the stripped static binary
# and the files around it, and the licence of what it holds; rpmlint has nothing to say of any of
# them.
rpm_files='/usr/bin/ifreport
/usr/share/doc/ifreport
/usr/share/doc/ifreport/README.md
/usr/share/licenses/ifreport
/usr/share/licenses/ifreport/LICENSE
/usr/share/licenses/ifreport/NOTICES
/usr/share/man/man8/ifreport.8.gz'
for target in "${targets[@]}"; do
  read -r arch _ _ rpm_arch <<< "$target"
  rpm=$(ls dist/ifreport-*-1."$rpm_arch".rpm)
  [ "$(rpm -qp --qf '%{ARCH}' "$rpm")" = "$rpm_arch" ] || { echo "$rpm: wrong architecture"; exit 1; }
  requires=$(rpm -qpR "$rpm" | grep -v '^rpmlib(' || true)
  [ -z "$requires" ] || { echo "$rpm requires $requires"; exit 1; }
  licence=$(licence_of "$arch")
  [ "$(rpm -qp --qf '%{LICENSE}' "$rpm")" = "$licence" ] ||
    { echo "$rpm: its License is $(rpm -qp --qf '%{LICENSE}' "$rpm"), not $licence"; exit 1; }
  [ "$(rpm -qpl "$rpm")" = "$rpm_files" ] || { echo "$rpm holds:"; rpm -qpl "$rpm"; exit 1; }
  rpm2cpio "$rpm" | cpio --quiet -i --to-stdout ./usr/bin/ifreport | cmp -s - "dist/ifreport-$arch" ||
    { echo "$rpm does not hold dist/ifreport-$arch"; exit 1; }
  rpm2cpio "$rpm" | cpio --quiet -i --to-stdout ./usr/share/licenses/ifreport/NOTICES |
    cmp -s - "dist/ifreport-$arch.notices.txt" ||
    { echo "$rpm does not hold dist/ifreport-$arch.notices.txt"; exit 1; }
  echo "$arch: $(basename "$rpm"), $(stat -c %s "$rpm") bytes, requires only rpmlib features, License: $licence"
done
# Each pacman package: its architecture, no dependency, the release's static binary and the
# files around it.
pacman_files='.BUILDINFO
.MTREE
.PKGINFO
usr/
usr/bin/
usr/bin/ifreport
usr/share/
usr/share/doc/
usr/share/doc/ifreport/
usr/share/doc/ifreport/README.md
usr/share/licenses/
usr/share/licenses/ifreport/
usr/share/licenses/ifreport/LICENSE
usr/share/licenses/ifreport/NOTICES
usr/share/man/
usr/share/man/man8/
usr/share/man/man8/ifreport.8.gz'
pacman_packages=0
for target in "${targets[@]}"; do
  read -r arch _ <<< "$target"
  pacman_arch=$(pacman_arch "$arch") || continue
  package=dist/ifreport-$version-1-$pacman_arch.pkg.tar.zst
  [ -f "$package" ] || { echo "$package is missing"; exit 1; }
  pkginfo=$(bsdtar -xOf "$package" .PKGINFO)
  grep -qx "arch = $pacman_arch" <<< "$pkginfo" || { echo "$package: .PKGINFO is not for $pacman_arch"; exit 1; }
  licence=$(licence_of "$arch")
  [ "$(sed -n 's/^license = //p' <<< "$pkginfo")" = "$licence" ] ||
    { echo "$package: its license is $(sed -n 's/^license = //p' <<< "$pkginfo" | paste -s -d '|'), not $licence"; exit 1; }
  ! grep -qE '^(depend|makedepend|checkdepend) = ' <<< "$pkginfo" ||
    { echo "$package depends on $(grep -E '^depend = ' <<< "$pkginfo")"; exit 1; }
  [ "$(bsdtar -tf "$package" | LC_ALL=C sort)" = "$pacman_files" ] || { echo "$package holds:"; bsdtar -tf "$package"; exit 1; }
  bsdtar -xOf "$package" usr/bin/ifreport | cmp -s - "dist/ifreport-$arch" ||
    { echo "$package does not hold dist/ifreport-$arch"; exit 1; }
  bsdtar -xOf "$package" usr/share/licenses/ifreport/NOTICES | cmp -s - "dist/ifreport-$arch.notices.txt" ||
    { echo "$package does not hold dist/ifreport-$arch.notices.txt"; exit 1; }
  ! bsdtar -xOf "$package" .BUILDINFO | grep -F -e "$top" -e "$PWD" > /dev/null ||
    { echo "$package: its .BUILDINFO names a folder of this build"; exit 1; }
  grep -q " $(basename "$package")\$" dist/SHA256SUMS && [ -f "${package%.pkg.tar.zst}.cdx.json" ] ||
    { echo "$package is not in SHA256SUMS with its SBOM"; exit 1; }
  pacman_packages=$((pacman_packages + 1))
  echo "$arch: $(basename "$package"), $(stat -c %s "$package") bytes, depends on nothing, license: $licence"
done
pacman_arches=$(for arch in $(static_arches); do pacman_arch "$arch" || true; done | wc -l)
[ "$pacman_packages" -eq "$pacman_arches" ] || { echo "$pacman_packages pacman packages, not $pacman_arches"; exit 1; }
# Each image platform's configuration labels it with the licence of the binary it holds.
labelled=0
while read -r platform label; do
  arch=$(platform_arch "$platform") || { echo "the image has a platform of no architecture: $platform"; exit 1; }
  licence=$(licence_of "$arch")
  [ "$label" = "$licence" ] ||
    { echo "the image of $platform is labelled with the licence '$label', not $licence"; exit 1; }
  labelled=$((labelled + 1))
done < <(python3 - dist/ifreport-oci.tar "$index" << 'LABELS'
import json, sys, tarfile
archive = tarfile.open(sys.argv[1])
blob = lambda digest: json.load(archive.extractfile("./blobs/" + digest.replace(":", "/")))
for entry in blob(sys.argv[2])["manifests"]:
    platform = entry["platform"]
    labels = blob(blob(entry["digest"])["config"]["digest"]).get("config", {}).get("Labels") or {}
    name = "/".join(filter(None, ["linux", platform["architecture"], platform.get("variant")]))
    print(name, labels.get("org.opencontainers.image.licenses", "(none)"))
LABELS
)
[ "$labelled" -eq "$statics" ] || { echo "$labelled of $statics image platforms are labelled with a licence"; exit 1; }
echo "image: each of the $statics platforms labelled org.opencontainers.image.licenses with its binary's licence"
rpmlint -c packaging/artefacts/rpm/rpmlint.toml dist/*.rpm | tee "$top/rpmlint.txt"
grep -q "^ *${#targets[@]} packages and 0 specfiles checked; 0 errors, 0 warnings" "$top/rpmlint.txt" ||
  { echo "rpmlint: not clean"; exit 1; }
