#!/usr/bin/env bash
# Makes the build root of one Debian release, in which the release builds its artefacts: an
# mmdebstrap root of this machine's architecture holding exactly a list of packages at exact
# versions, and nothing from this machine.
#
# usage: packaging/environment/build_root.sh [--key] [--containers] RELEASE [PACKAGES]
#        packaging/environment/build_root.sh [--key] --tools NAME RELEASE PACKAGE...
# With --containers, the root is not a build root but the publisher's and CI's container tools of
# RELEASE: podman with its runtime, skopeo and cosign, which sign and check the image in the
# Sigstore format that this machine's own may lack. It is kept apart from RELEASE's build root.
# With --tools, it is a clean root of RELEASE named NAME holding the essential set, apt and each
# PACKAGE alone (what a distribution's builder or a new user's machine starts from), of the
# archive's newest versions.
# Without PACKAGES, the list is what the archive serves today (the release, its updates and its
# security updates, from the mirrors of this machine's apt sources) for the essential set, apt and
# the release's tools: CMake, Ninja, dpkg-dev and the compiler of every target whose .deb or glibc
# runtime packaging/environment/targets.txt takes from RELEASE, the clang, lld and LLVM tools of
# RELEASE where a musl runtime is built from its sources, and, in the packaging release's
# root, what makes the RPMs, the pacman packages, the image and the SBOMs. With PACKAGES, a file of lines as
# the root's own list (a buildinfo's, say), the root is restored at exactly those versions, from the
# archives of IFREPORT_ARCHIVE (packaging/environment/debian_archive.sh).
#
# Either way every package is checked against its SHA-256, kept in a pool, and the root is made
# by mmdebstrap from a local repository of exactly those packages. Prints the root's folder:
#   root/      the root
#   packages   the list: name, architecture, version, SHA-256 and size of the .deb, a line a
#              package, sorted
# Roots are kept under IFREPORT_CACHE (default /var/cache/ifreport), under the SHA-256 of the
# list and of how a root is made (this script, the archive helpers, the versions of mmdebstrap,
# apt and dpkg-dev that make it, and the architecture), so that the same list made the same way
# makes no root again. With --key it prints that KEY and makes nothing. Needs root and mmdebstrap.
set -euo pipefail
print_key=
[ "${1:-}" != --key ] || { print_key=yes; shift; }
purpose=build
tools=()
if [ "${1:-}" = --containers ]; then
  purpose=containers
  tools=(podman crun skopeo cosign ca-certificates)
  shift
elif [ "${1:-}" = --tools ]; then
  purpose=${2:?build_root.sh: --tools NAME RELEASE PACKAGE...}
  tools=("${@:4}")
  [ "${#tools[@]}" -gt 0 ] || { echo "build_root.sh: --tools $purpose names no package" >&2; exit 1; }
  set -- "$3"
fi
release=$1
pins=${2:-}
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/targets.sh"
fail() {
  echo "cannot make the $release build root: $*" >&2
  exit 1
}
source "$here/debian_archive.sh"
source "$here/cache_entries.sh"
arch=$(dpkg --print-architecture)

list=$(mktemp)
trap 'rm -f "$list"' EXIT
if [ -n "$pins" ]; then
  LC_ALL=C sort -u -k 1,2 "$pins" > "$list"
  [ -s "$list" ] || fail "$pins lists no package"
else
  if [ "${#tools[@]}" -eq 0 ]; then
    tools=(cmake ninja-build dpkg-dev file)
    musl_runtime=
    for target_arch in $(static_arches); do
      triplet=$(target_triplet "$target_arch") || triplet=
      if [ "$(runtime_kind "$target_arch")" = musl ]; then
        [ "$(runtime_release "$target_arch")" = "$release" ] && musl_runtime=yes
        # A musl target's glibc build serves only its .deb.
        [ "$(target_release "$target_arch")" = "$release" ] || continue
      elif [ "$(target_release "$target_arch")" != "$release" ] &&
        [ "$(runtime_release "$target_arch")" != "$release" ]; then
        continue
      fi
      [ -n "$triplet" ] || continue
      if [ "$target_arch" = "$arch" ]; then tools+=(g++ binutils); else tools+=("g++-$triplet"); fi
    done
    # The release of a musl runtime builds it, and its binaries, with its own clang (LLVM's
    # runtimes are configured with Python).
    [ -z "$musl_runtime" ] || tools+=("clang-$(llvm_version "$release")" "lld-$(llvm_version "$release")"
      "llvm-$(llvm_version "$release")" make python3-minimal)
    # The packaging release's root also makes the packages, the image and the SBOMs.
    [ "$release" = "$packaging_release" ] && tools+=(rpm xz-utils umoci buildah python3 makepkg
      pacman-package-manager libarchive-tools zstd mount make)
  fi
  debian_hold "$(debian_current_state "$release" "$arch")"
  config=$(debian_current_apt_config "$release" "$arch")
  # What mmdebstrap's apt variant would install: every Essential: yes package and apt, then the
  # tools, with what they depend on and nothing that they only recommend.
  # shellcheck disable=SC2046
  essential=$(/usr/lib/apt/apt-helper cat-file $(APT_CONFIG=$config apt-get indextargets \
    --format '$(FILENAME)' 'Identifier: Packages') |
    awk '/^Package: / { package = $2 } /^Essential: yes/ { print package }' | LC_ALL=C sort -u)
  # shellcheck disable=SC2086
  installs=$(APT_CONFIG=$config apt-get -s -qq -o APT::Install-Recommends=false install \
    $essential apt "${tools[@]}" | sed -nE 's/^Inst ([^ ]+) \(([^ ]+) .*$/\1=\2/p')
  [ -n "$installs" ] || fail "apt resolves no package for ${tools[*]}"
  # shellcheck disable=SC2086
  debian_package_lines "$config" $installs > "$list"
  [ "$(wc -l < "$list")" -eq "$(wc -w <<< "$installs")" ] ||
    fail "the archive does not describe every package that apt chose"
fi

key=$( (cat "$list" "$0" "$here/debian_archive.sh"
  dpkg-query -W -f '${Package}=${Version}\n' mmdebstrap apt dpkg-dev
  echo "$arch") | sha256sum | cut -c 1-16)
[ -z "$print_key" ] || { echo "$key"; exit 0; }
name=$release
[ "$purpose" = build ] || name=$purpose-$release
folder=$cache/roots/$name-$key
mkdir -p "$cache/roots"
exec 9> "$cache/roots/lock"
flock 9
if [ -f "$folder/complete" ]; then
  cache_used "$folder"
  echo "$folder"
  exit 0
fi
if [ -n "$pins" ]; then
  state=$cache/apt/rebuild-$release-$arch
  debian_hold "$state"
  debian_rebuild_apt_state "$state" "$arch" "$release"
  config=$state/apt.conf
fi
debian_fetch_pinned "$config" "$cache/pool" < "$list"

rm -rf "$folder"
mkdir -p "$folder/repository"
while read -r package package_arch version _; do
  ln "$(debian_pool_file "$cache/pool" "$package" "$version" "$package_arch")" "$folder/repository/"
done < "$list"
(cd "$folder/repository" && dpkg-scanpackages --multiversion . 2> /dev/null > Packages)
{
  echo "Date: $(LC_ALL=C date -u -R)"
  echo "SHA256:"
  echo " $(sha256sum < "$folder/repository/Packages" | cut -d ' ' -f 1) $(stat -c %s "$folder/repository/Packages") Packages"
} > "$folder/repository/Release"
# The custom variant installs the list and nothing else; the repository holds no other version.
mmdebstrap --quiet --variant=custom --architectures="$arch" \
  --include="$(cut -d ' ' -f 1 "$list" | paste -s -d ,)" \
  "$release" "$folder/root" "deb [trusted=yes] copy://$folder/repository ./" > /dev/null ||
  fail "mmdebstrap failed"
rm -rf "$folder/repository"
cp "$list" "$folder/packages"
touch "$folder/complete"
cache_used "$folder"
cache_prune "$cache/roots/$name" "$folder"
echo "$folder"
