#!/usr/bin/env bash
# Builds the release of every architecture into one folder, inside build roots of Debian's own
# packages, so that the same commit gives the same bytes wherever and whenever it is built:
#   ifreport-ARCH               the stripped static binary, with ifreport-ARCH.notices.txt, the
#                               notices of the libraries it embeds: the runtime that
#                               packaging/environment/targets.txt names for ARCH, glibc of a
#                               release or musl and LLVM's runtimes built from a release's source
#                               packages
#   ifreport_VERSION_ARCH.deb   the .deb, of every target but mips
#   ifreport-VERSION-1.RPMARCH.rpm  the RPM of the static binary
#   ifreport-VERSION-1-PACMANARCH.pkg.tar.zst  the pacman package of the static binary, for the
#                               architectures that the Arch family runs
#   ifreport-oci.tar            the OCI image of every static binary
#   ifreport-VERSION.tar.xz     the source release: the tree that the release is built from, as
#                               git archive gives it (packaging/artefacts/source_tarball.sh)
#   openwrt/opkg/ARCH/, openwrt/apk/ARCH/, alpine/ARCH/
#                               OpenWrt's feeds for opkg and for apk-tools 3 and Alpine's
#                               repository, unsigned: each a package of the static binary for
#                               each of their architectures that targets.txt names, its SBOM
#                               and the index (packaging/artefacts/feeds/build.py)
#   *.cdx.json                  the SBOM of each of those, named after it (packaging/artefacts/sbom.py)
#   ifreport-VERSION.buildinfo  every package of the build roots and sysroots, at its version and
#                               with its SHA-256, and the SHA-256 of every artefact
#   ifreport-VERSION.provenance.json  the build's SLSA provenance, made from the buildinfo alone
#   SHA256SUMS                  over everything above
#
# usage: [IFREPORT_SIGNING_KEY=KEYID] [IFREPORT_COSIGN_KEY=FILE] packaging/release.sh [--record] [FOLDER]
#        packaging/release.sh --resolve FOLDER
# With --resolve it builds nothing but the roots, and writes into FOLDER the lists of the
# versions that it would build from (as IFREPORT_PINS takes them): what the archive serves today.
# (default dist). The keys sign it afterwards, as packaging/sign_release.sh says: SHA256SUMS.asc
# and FOLDER/repositories/. Nothing that SHA256SUMS lists is signed, so every listed artefact is
# the same with or without the keys.
# With --record it makes the release of a version: in a work tree without changes whose version
# is a release's (packaging/version.sh: NEWS.md dates its section, and packaging/check_version.sh
# finds the changelogs and the recipes in agreement), and that releases/ does not record yet, it
# also writes the release's record to releases/VERSION/: the buildinfo, the provenance and
# SHA256SUMS, which name the commit and every package and artefact, and from which anyone
# rebuilds the release (packaging/rebuild.sh) and CI does on every change. It keeps the artefacts in
# IFREPORT_CACHE/artefacts for a comparison with what a later rebuild makes differently. Commit
# the record on its own, then open the next version's development.
#
# Steps: the build root of each release that the tables name, what the archive serves today
# (packaging/environment/build_root.sh); the sysroots of the static binaries' glibc runtimes and
# of the .debs' runtimes, likewise (packaging/environment/fetch_sysroot.sh); the musl
# runtimes, built from their release's source packages in its root
# (packaging/environment/musl_runtime.sh); each static binary compiled in its runtime's
# release's root and each .deb in its own release's (packaging/artefacts/compile.sh); the packages, image and SBOMs made in the packaging release's
# root (packaging/artefacts/assemble.sh); the buildinfo and SHA256SUMS
# (packaging/artefacts/buildinfo.sh); then the signatures and repositories, on this machine.
# packaging/rebuild.sh runs the same steps with the roots and sysroots of a buildinfo.
#
# Needs root, mmdebstrap and the Debian mirror of this machine's apt sources; with the key, gpg,
# reprepro, rpmsign, createrepo_c and repo-add; python3-cryptography for the feeds' keys. This machine's compilers and packaging tools take no part.
# Every time in every artefact is SOURCE_DATE_EPOCH (by default the last commit's time).
# IFREPORT_PINS, a folder of the lists that packaging/rebuild.sh takes from a buildinfo
# (root-RELEASE, sysroot-RELEASE-ARCH, runtime-ARCH), makes the roots, sysroots and runtimes of those
# lists instead.
set -euo pipefail
cd "$(dirname "$0")/.."
record='' resolve=''
if [ "${1:-}" = --resolve ]; then
  resolve=$(realpath -m "${2:?release.sh: --resolve FOLDER}")
  [ -z "${IFREPORT_PINS:-}" ] || { echo "release.sh: --resolve resolves the archive's newest versions, and IFREPORT_PINS pins them" >&2; exit 1; }
  set -- "$resolve"
  mkdir -p "$resolve"
elif [ "${1:-}" = --record ]; then
  record=yes
  shift
  [ -z "${IFREPORT_PINS:-}" ] || { echo "release.sh: --record resolves the archive's newest versions, and IFREPORT_PINS pins them" >&2; exit 1; }
  [ "$(packaging/version.sh state)" = release ] ||
    { echo "release.sh: --record makes a release, and $(packaging/version.sh) is a development version: date its section of NEWS.md first" >&2; exit 1; }
  packaging/check_version.sh > /dev/null || { echo "release.sh: --record needs the version's files to agree" >&2; exit 1; }
  [ ! -e "releases/$(packaging/version.sh)" ] ||
    { echo "release.sh: releases/$(packaging/version.sh) records that release already" >&2; exit 1; }
  # The record names a commit: what it was built from must be that commit.
  changes=$(git status --porcelain)
  [ -z "$changes" ] || { echo "release.sh: --record needs a work tree without changes; commit these first:" >&2; echo "$changes" >&2; exit 1; }
fi
out=${1:-dist}
pins=${IFREPORT_PINS:-}
# The build maps the source tree's path out of the debugging information by its leading
# characters (-ffile-prefix-map), and so would the sysroots' paths in a cache whose path begins
# with them (a tree /src/x and a cache /src/x-cache, say): the binaries' build IDs would then
# depend on where the tree is.
cache=$(realpath -m "${IFREPORT_CACHE:-/var/cache/ifreport}")
case "$cache" in
  "$PWD"*) echo "release.sh: IFREPORT_CACHE ($cache) begins with the source tree's path ($PWD): give it a path of its own" >&2; exit 1 ;;
esac
source packaging/environment/targets.sh
# packaging/rebuild.sh names the buildinfo's commit, which the checkout may have moved past in
# what no artefact holds.
IFREPORT_COMMIT=${IFREPORT_COMMIT:-$(git rev-parse HEAD)}
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct "$IFREPORT_COMMIT")}
IFREPORT_VERSION=$(packaging/version.sh)
export SOURCE_DATE_EPOCH IFREPORT_COMMIT IFREPORT_VERSION
if [ -z "$resolve" ]; then
  rm -rf "$out"
  mkdir -p "$out"
fi
out=$(realpath "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in_root() {
  packaging/environment/in_root.sh "$1" --bind "$out" --bind "$work" "${@:2}"
}

for release in $(target_releases); do
  root=$(packaging/environment/build_root.sh "$release" ${pins:+"$pins/root-$release"})
  [ -z "$resolve" ] || cp "$root/packages" "$resolve/root-$release"
  echo "$release $root" >> "$work/roots"
  echo "build root $release: $(wc -l < "$root/packages") packages"
done
# The build root of a release.
root_of() {
  awk -v release="$1" '$1 == release { print $2 }' "$work/roots"
}

# The sysroots: the glibc runtime of each static binary that embeds one, from its runtime's
# release, and the runtime that each .deb depends on, from the .deb's release; each once.
for arch in $(static_arches); do
  if [ "$(runtime_kind "$arch")" = glibc ]; then echo "$(runtime_release "$arch") $arch"; fi
  if release=$(target_release "$arch"); then echo "$release $arch"; fi
done | awk '!seen[$0]++' > "$work/sysroot-list"
while read -r release arch; do
  gcc_major=$(in_root "$(root_of "$release")" "$(target_triplet "$arch")-g++" -dumpversion | cut -d . -f 1)
  if [ -n "$resolve" ]; then
    packaging/environment/fetch_sysroot.sh --resolve "$arch" "$release" "$gcc_major" > "$resolve/sysroot-$release-$arch"
    continue
  fi
  sysroot=$(packaging/environment/fetch_sysroot.sh "$arch" "$release" "$gcc_major" \
    ${pins:+"$pins/sysroot-$release-$arch"})
  echo "$release $arch $sysroot" >> "$work/sysroots"
done < "$work/sysroot-list"
# The sysroot of ARCH in RELEASE.
sysroot_of() {
  awk -v release="$1" -v arch="$2" '$1 == release && $2 == arch { print $3 }' "$work/sysroots"
}

# The musl runtimes, each built from its release's source packages in that release's root, with
# the kernel headers of its amd64 sysroot where the release has one.
for arch in "${musl_targets[@]}"; do
  release=$(runtime_release "$arch")
  if [ -n "$resolve" ]; then
    packaging/environment/musl_runtime.sh "$arch" --root "$(root_of "$release")" --resolve > "$resolve/runtime-$arch"
    continue
  fi
  headers=$(sysroot_of "$release" amd64)
  runtime=$(packaging/environment/musl_runtime.sh "$arch" --root "$(root_of "$release")" \
    ${headers:+--headers "$headers"} ${pins:+--sources "$pins/runtime-$arch"})
  echo "$arch $runtime" >> "$work/runtimes"
  echo "musl runtime $arch: $(python3 -B packaging/artefacts/buildinfo.py sources "$runtime/sources" | cut -d ' ' -f 1,2 | paste -s -d , | sed 's/,/, /g') ($release)"
done

[ -z "$resolve" ] || { echo "the versions of the archive's newest release, in $resolve"; exit 0; }

# Each static binary and what it was linked against, then the .debs.
for arch in $(static_arches); do
  release=$(runtime_release "$arch")
  if is_musl "$arch"; then
    sysroot=$(awk -v arch="$arch" '$1 == arch { print $2 }' "$work/runtimes")
  else
    sysroot=$(sysroot_of "$release" "$arch")
  fi
  in_root "$(root_of "$release")" packaging/artefacts/compile.sh static "$arch" "$sysroot" "$out"
  echo "$arch $sysroot" >> "$work/statics"
done
for arch in $(static_arches); do
  release=$(target_release "$arch") || continue
  in_root "$(root_of "$release")" packaging/artefacts/compile.sh deb "$arch" "$(sysroot_of "$release" "$arch")" "$out"
done

packaging_root=$(root_of "$packaging_release")
in_root "$packaging_root" packaging/artefacts/assemble.sh "$out" "$work/statics"
# The tree that the binaries are built from: the commit's, with the work tree's changes to it if
# any (git stash create makes a commit of them and changes nothing; it prints none without any).
source_commit=$(git -c user.name=release -c user.email=release@localhost stash create)
git archive --format=tar --prefix="ifreport-$IFREPORT_VERSION/" -o "$work/source.tar" "${source_commit:-HEAD}"
in_root "$packaging_root" packaging/artefacts/source_tarball.sh "$work/source.tar" "$out"
cut -d " " -f 2,3 "$work/sysroots" > "$work/sysroot-folders"
in_root "$packaging_root" packaging/artefacts/buildinfo.sh "$out" "$work/roots" "$work/sysroot-folders" "$work/runtimes"
echo "release artefacts in $out, with ifreport-$IFREPORT_VERSION.buildinfo and SHA256SUMS"

packaging/sign_release.sh "$out"
if [ -n "$record" ]; then
  mkdir -p "releases/$IFREPORT_VERSION"
  cp "$out/ifreport-$IFREPORT_VERSION.buildinfo" "$out/ifreport-$IFREPORT_VERSION.provenance.json" \
    "$out/SHA256SUMS" "releases/$IFREPORT_VERSION/"
  packaging/artefacts/keep_artefacts.sh "releases/$IFREPORT_VERSION/ifreport-$IFREPORT_VERSION.buildinfo" "$out"
  echo "the record of $IFREPORT_VERSION: releases/$IFREPORT_VERSION/, of commit $IFREPORT_COMMIT; commit it, then open the next version"
fi
