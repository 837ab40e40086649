#!/usr/bin/env bash
# Checks each .deb, RPM and pacman package of the release, its architecture, dependencies, files
# and licence, lintian and rpmlint on them, and the licence each image platform is labelled with.
#
# usage: tests/e2e/release/check_packages.sh
source "$(dirname "$0")/release_checks.sh"
statics=$(static_arches | wc -l)
# The flags of FILE's stack segment: RW wanted everywhere; without the segment the kernel of many
# targets makes the stack executable.
stack_flags() {
  readelf -lW "$1" | awk '$1 == "GNU_STACK" { print $(NF - 1); found = 1 } END { if (!found) print "none" }'
}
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
  python3 tests/e2e/release/sbom_licences.py "dist/ifreport-$1.cdx.json" "$expected" || return 1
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
  package=dist/ifreport-$(packaging/version.sh pacman)-1-$pacman_arch.pkg.tar.zst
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
done < <(python3 tests/e2e/release/image_labels.py dist/ifreport-oci.tar "$(index_digest dist/ifreport-oci.tar)")
[ "$labelled" -eq "$statics" ] || { echo "$labelled of $statics image platforms are labelled with a licence"; exit 1; }
echo "image: each of the $statics platforms labelled org.opencontainers.image.licenses with its binary's licence"
rpmlint -c packaging/artefacts/rpm/rpmlint.toml dist/*.rpm | tee "$top/rpmlint.txt"
grep -q "^ *${#targets[@]} packages and 0 specfiles checked; 0 errors, 0 warnings" "$top/rpmlint.txt" ||
  { echo "rpmlint: not clean"; exit 1; }
