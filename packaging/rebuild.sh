#!/usr/bin/env bash
# Rebuilds a release from its buildinfo and says, artefact by artefact, whether it was rebuilt:
# the buildinfo's build roots and sysroots restored at exactly the recorded versions, its
# soft-float runtimes built again from exactly the recorded source packages, the same
# steps as packaging/release.sh, and every artefact compared with the SHA-256 the buildinfo
# records, and the provenance with the one that the release's SHA256SUMS beside the buildinfo
# records, if it is there. Prints "same FILE" or "different FILE" (or "missing FILE") a line each; exits non-zero,
# naming them, when any is not the same.
#
# usage: [IFREPORT_ARCHIVE=URL] packaging/rebuild.sh BUILDINFO [FOLDER]   (default rebuild)
# Run in a checkout of the buildinfo's commit; another is refused. IFREPORT_ARCHIVE is the only
# source of packages: a Debian archive (or several, separated by blanks) that still serves the
# recorded versions, such as a dated snapshot of Debian's, or a local copy of them; by default the
# mirrors of this machine's apt sources. A version that it does not serve stops the rebuild before
# anything is built. Every package is checked against its recorded SHA-256. Needs root and
# mmdebstrap, on a machine of the buildinfo's Build-Architecture.
set -euo pipefail
buildinfo=$(realpath "$1")
cd "$(dirname "$0")/.."
out=${2:-rebuild}
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
fail() {
  echo "rebuild: $*" >&2
  exit 1
}
source packaging/environment/debian_archive.sh

field() {
  awk -v field="$1" 'NF == 0 { exit } index($0, field ": ") == 1 { print substr($0, length(field) + 3) }' "$buildinfo"
}
commit=$(field Commit)
epoch=$(field Source-Date-Epoch)
build_arch=$(field Build-Architecture)
[ -n "$commit" ] && [ -n "$epoch" ] && [ -n "$build_arch" ] || fail "$buildinfo is not a buildinfo"
here=$(git rev-parse HEAD)
[ "$here" = "$commit" ] ||
  fail "this checkout is at commit $here, and $(basename "$buildinfo") was built from $commit: check that out first"
[ "$(dpkg --print-architecture)" = "$build_arch" ] ||
  fail "the buildinfo's build roots are $build_arch, and this machine is $(dpkg --print-architecture)"
git diff --quiet HEAD || echo "rebuild: note: the work tree has changes that commit $commit does not"

# Each root's and sysroot's packages, as the lists packaging/release.sh takes with IFREPORT_PINS:
# root-RELEASE and sysroot-ARCH, a line a package (name, architecture, version, SHA-256, size).
pins=$(mktemp -d)
trap 'rm -rf "$pins"' EXIT
awk -v pins="$pins" '
  BEGIN { RS = ""; FS = "\n" }
  {
    list = ""; field = ""; n = 0
    delete sums
    for (i = 1; i <= NF; i++) {
      line = $i
      if (line !~ /^ /) {
        field = substr(line, 1, index(line, ":") - 1)
        value = substr(line, index(line, ":") + 2)
        if (field == "Build-Root") list = "root-" value
        if (field == "Sysroot") list = "sysroot-" value
        continue
      }
      sub(/^ /, "", line)
      if (field == "Installed-Build-Depends" || field == "Packages") {
        sub(/,$/, "", line)
        split(line, words, " ")
        colon = index(words[1], ":")
        version = words[3]
        sub(/\)$/, "", version)
        plain = version
        sub(/^[0-9]+:/, "", plain)
        name[++n] = substr(words[1], 1, colon - 1)
        arch[n] = substr(words[1], colon + 1)
        ver[n] = version
        file[n] = name[n] "_" plain "_" arch[n] ".deb"
      } else if (field == "Checksums-Sha256") {
        split(line, words, " ")
        sums[words[3]] = words[1] " " words[2]
      }
    }
    if (list == "") next
    for (j = 1; j <= n; j++) {
      if (!(file[j] in sums)) { print "no SHA-256 for " file[j] > "/dev/stderr"; exit 1 }
      print name[j], arch[j], ver[j], sums[file[j]] > (pins "/" list)
    }
  }' "$buildinfo" || fail "$buildinfo lists a package without its SHA-256"

# Each soft-float runtime's source packages, as packaging/release.sh takes them with
# IFREPORT_PINS: runtime-ARCH, the paragraph's lines after its Release.
awk -v pins="$pins" 'BEGIN { RS = ""; FS = "\n" }
  $1 ~ /^Runtime: / && $2 ~ /^Release: / {
    for (i = 3; i <= NF; i++) print $i > (pins "/runtime-" substr($1, 10))
  }' "$buildinfo"

# Every recorded version must be in the archive before anything is built.
missing=()
for list in "$pins"/runtime-*; do
  [ -f "$list" ] || continue
  release=$(awk -v arch="${list##*/runtime-}" 'BEGIN { RS = "" } index($0, "Runtime: " arch "\n") == 1' "$buildinfo" |
    sed -n 's/^Release: //p')
  state=$cache/apt/rebuild-$release-source
  debian_rebuild_apt_state "$state" "$build_arch" "$release" deb-src
  while read -r package version; do
    # grep reads the whole listing: had it stopped at the first match, apt-cache would die of
    # SIGPIPE on a long one, and pipefail would count the version as missing.
    APT_CONFIG=$state/apt.conf apt-cache showsrc --only-source "$package" 2> /dev/null |
      grep -x "Version: $version" > /dev/null || missing+=("$package=$version (source, $release)")
  done < <(sed -nE 's/^ ([^ ]+) \(= ([^)]+)\),?$/\1 \2/p' "$list")
done
for list in "$pins"/root-* "$pins"/sysroot-*; do
  [ -f "$list" ] || fail "$buildinfo records no build root or sysroot"
  case "$(basename "$list")" in
    root-*) release=${list##*/root-}; arch=$build_arch ;;
    sysroot-*)
      arch=${list##*/sysroot-}
      release=$(awk -v arch="$arch" 'BEGIN { RS = "" } index($0, "Sysroot: " arch "\n") == 1' "$buildinfo" |
        sed -n 's/^Release: //p') ;;
  esac
  state=$cache/apt/rebuild-$release-$arch
  debian_rebuild_apt_state "$state" "$arch" "$release"
  while read -r version; do
    missing+=("$version ($release $arch)")
  done < <(debian_missing_versions "$state/apt.conf" < "$list")
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'rebuild: %s\n' "${missing[@]}" >&2
  fail "$(debian_rebuild_archives | paste -s -d ' ') does not serve ${#missing[@]} of the recorded versions; nothing was built"
fi

IFREPORT_SIGNING_KEY='' IFREPORT_COSIGN_KEY='' IFREPORT_PINS=$pins SOURCE_DATE_EPOCH=$epoch packaging/release.sh "$out"

different=()
while read -r sha _ file; do
  if [ ! -f "$out/$file" ]; then
    echo "missing $file"
    different+=("$file")
  elif [ "$(sha256sum < "$out/$file" | cut -d ' ' -f 1)" = "$sha" ]; then
    echo "same $file"
  else
    echo "different $file"
    different+=("$file")
  fi
done < <(awk 'NF == 0 { exit } /^Checksums-Sha256:/ { on = 1; next } on && /^ / { print } on && !/^ / { on = 0 }' "$buildinfo"
  echo "$(sha256sum < "$buildinfo" | cut -d ' ' -f 1) - $(basename "$buildinfo")"
  # The provenance is made from the buildinfo, which cannot record it; the release's SHA256SUMS,
  # when it lies beside the buildinfo, does.
  provenance=$(basename "$buildinfo" .buildinfo).provenance.json
  if [ -f "$(dirname "$buildinfo")/SHA256SUMS" ]; then
    awk -v file="$provenance" '$2 == file || $2 == "*" file { print $1 " - " file }' \
      "$(dirname "$buildinfo")/SHA256SUMS"
  fi)
[ ${#different[@]} -eq 0 ] || fail "not rebuilt: ${different[*]}"
echo "rebuild: every artefact of $(basename "$buildinfo") is the same"
