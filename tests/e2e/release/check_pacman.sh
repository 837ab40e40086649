#!/usr/bin/env bash
# Checks each pacman package of the release: its architecture, no dependency, the release's static binary and the
# files around it; its .BUILDINFO names the fixed folders that makepkg built in, and none of this
# machine's: the source tree's, the release's folder or the cache's.
#
# usage: tests/e2e/release/check_pacman.sh
source "$(dirname "$0")/package_checks.sh"
cache=$(realpath -m "${IFREPORT_CACHE:-/var/cache/ifreport}")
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
  buildinfo=$(bsdtar -xOf "$package" .BUILDINFO)
  [ "$(sed -n 's/^builddir = //p; s/^startdir = //p' <<< "$buildinfo" | paste -s -d ' ')" = "/mnt/build /mnt" ] ||
    { echo "$package: its .BUILDINFO names the folders $(grep -E '^(builddir|startdir) = ' <<< "$buildinfo" | paste -s -d ' '), not makepkg's /mnt"; exit 1; }
  ! grep -F -e "$PWD" -e "$(realpath dist)" -e "$cache" <<< "$buildinfo" > /dev/null ||
    { echo "$package: its .BUILDINFO names a folder of this machine's: $(grep -F -e "$PWD" -e "$(realpath dist)" -e "$cache" <<< "$buildinfo" | head -n 1)"; exit 1; }
  grep -q " $(basename "$package")\$" dist/SHA256SUMS && [ -f "${package%.pkg.tar.zst}.cdx.json" ] ||
    { echo "$package is not in SHA256SUMS with its SBOM"; exit 1; }
  pacman_packages=$((pacman_packages + 1))
  echo "$arch: $(basename "$package"), $(stat -c %s "$package") bytes, depends on nothing, license: $licence"
done
pacman_arches=$(for arch in $(static_arches); do pacman_arch "$arch" || true; done | wc -l)
[ "$pacman_packages" -eq "$pacman_arches" ] || { echo "$pacman_packages pacman packages, not $pacman_arches"; exit 1; }
