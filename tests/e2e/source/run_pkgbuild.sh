#!/usr/bin/env bash
# Arch's recipe of the source release as the release ships it, DIST/arch/PKGBUILD (its versions,
# sha256sums and validpgpkeys those of the release's tarball and signing key), as is: makepkg
# (Debian's), as nobody, in a clean root of RELEASE holding makepkg, pacman and what the recipe
# builds and tests with, in a network namespace with no network. It checks the tarball's
# signature against validpgpkeys, builds, runs check() (the upstream tests) and packages; pacman
# then installs the package into an empty root, and the installed binary reports lo.
#
# usage: tests/e2e/source/run_pkgbuild.sh DIST RELEASE FINGERPRINT
# DIST is a release signed with the key of FINGERPRINT, whose public half it publishes in
# repositories/ and the recipe's validpgpkeys names.
# Needs root, mmdebstrap and the mirror of this machine's apt sources.
set -euo pipefail
release=$2
source "$(dirname "$0")/signed_release.sh"
recipe=$dist/arch/PKGBUILD
[ -f "$recipe" ] || { echo "$dist ships no arch/PKGBUILD"; exit 1; }
pkgver=$(packaging/version.sh pacman)
[ "$(sed -n "s/^pkgver=//p" "$recipe")" = "'$pkgver'" ] ||
  { echo "$recipe is not of version $pkgver"; exit 1; }
[ "$(sed -n "s/^validpgpkeys=//p" "$recipe")" = "('$fingerprint')" ] ||
  { echo "$recipe's validpgpkeys are $(sed -n "s/^validpgpkeys=//p" "$recipe"), not $fingerprint alone"; exit 1; }

# The packager's copy: the release's recipe, the sources beside it (makepkg takes a source that
# is already there rather than fetching it), and the key in the packager's keyring.
mkdir -p "$top/build" "$top/gnupg" "$top/pacman"
cp "$recipe" "$top/build/PKGBUILD"
cp "$tarball" "$tarball.asc" "$top/build/"
cp "$key" "$top/key.asc"
chown -R 65534:65534 "$top/build" "$top/gnupg"
chmod 0700 "$top/gnupg"
chmod a+rx "$top"

# The recipe's dependencies, each by what stands in for it in a Debian root: makepkg asks pacman's
# database whether they are installed, and a Debian root's holds no package, so makepkg runs with
# --nodeps and the root holds these instead. base-devel, which every recipe assumes, stands for
# the compiler and make. A dependency with no stand-in fails here.
declare -A stand_in=([base-devel]="g++ make" [cmake]=cmake [gtest]="libgtest-dev libgmock-dev"
  [iproute2]=iproute2 [glibc]=libc6 [gcc-libs]=libstdc++6)
# shellcheck disable=SC2016
read -r -a recipe_depends < <(bash -c 'source "$1" && echo "${depends[*]} ${makedepends[*]} ${checkdepends[*]}"' _ "$recipe")
[ "${#recipe_depends[@]}" -gt 0 ] || { echo "$recipe names no dependency"; exit 1; }
packages=()
for depend in base-devel "${recipe_depends[@]}"; do
  [ -n "${stand_in[$depend]:-}" ] || { echo "$recipe depends on $depend, for which nothing stands in here"; exit 1; }
  read -r -a more <<< "${stand_in[$depend]}"
  packages+=("${more[@]}")
done
# makepkg's own tools.
root=$(packaging/environment/build_root.sh --tools pkgbuild "$release" makepkg pacman-package-manager fakeroot \
  libarchive-tools zstd xz-utils gpg gpg-agent gpgv "${packages[@]}")
start=$(date +%s)
unshare -n packaging/environment/in_root.sh "$root" --bind "$top" sh -ec '
  cd "$1/build"
  setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$1/gnupg" GNUPGHOME="$1/gnupg" \
    sh -ec "gpg --batch --quiet --import \"\$1\" && makepkg --nodeps --check --noconfirm" _ "$1/key.asc" > "$1/makepkg.txt" 2>&1
' _ "$top" || { tail -n 60 "$top/makepkg.txt"; echo "makepkg failed offline"; exit 1; }
# makepkg's verdict on the tarball in the step of its log that begins with HEADING.
tarball_passed() {
  sed -n "/^==> $1/,/^==> /p" "$top/makepkg.txt" | grep -q "^ *ifreport-$version\.tar\.xz \.\.\. Passed"
}
for step in 'Validating source files with sha256sums' 'Verifying source file signatures'; do
  tarball_passed "$step" || { cat "$top/makepkg.txt"; echo "makepkg did not pass the tarball in: $step"; exit 1; }
done
# check() runs as nobody: the namespace tests skip, each saying why, and nothing else does.
tests=$(python3 tests/e2e/source/ctest_verdict.py "$top/makepkg.txt" "$top/build/src/build/Testing/Temporary/LastTest.log" --as nobody) ||
  { echo "check() did not run the upstream tests as it should as nobody"; exit 1; }
package=$(ls "$top/build/ifreport-$pkgver"-1-*.pkg.tar.*)
echo "pkgbuild: makepkg of $(basename "$package"), offline, as nobody, signature and sha256sums checked," \
  "$(($(date +%s) - start)) s; check(): $tests; the recipe's ${recipe_depends[*]} stood in for by ${packages[*]}"

# pacman installs it into an empty root; the binary links against the build root's libraries.
# The build root has no mount table for pacman's check of free space.
printf '[options]\nArchitecture = auto\nSigLevel = Never\n' > "$top/pacman.conf"
packaging/environment/in_root.sh "$root" --bind "$top" sh -ec '
  mkdir -p "$1/pacman/var/lib/pacman"
  pacman --config "$1/pacman.conf" --noconfirm --root "$1/pacman" --dbpath "$1/pacman/var/lib/pacman" -Udd "$2" > "$1/pacman.txt" 2>&1
  pacman --config "$1/pacman.conf" --root "$1/pacman" --dbpath "$1/pacman/var/lib/pacman" -Ql ifreport > "$1/files.txt"
  unshare -n "$1/pacman/usr/bin/ifreport" > "$1/report.txt"' _ "$top" "$package" ||
  { cat "$top/pacman.txt"; echo "pacman did not install the package"; exit 1; }
grep -q '^Looking at iface: lo $' "$top/report.txt" || { echo "the installed binary reported no lo"; exit 1; }
echo "pkgbuild: pacman -U installed $(grep -c -v '/$' "$top/files.txt") files ($(awk '{ print $2 }' "$top/files.txt" | grep -v '/$' | sed "s|^$top/pacman||" | paste -s -d ' ')); its ifreport reports lo"
