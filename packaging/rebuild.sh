#!/usr/bin/env bash
# Rebuilds a release from its buildinfo and says, artefact by artefact, whether it was rebuilt:
# the buildinfo's build roots and sysroots restored at exactly the recorded versions, its
# musl runtimes built again from exactly the recorded source packages, the same
# steps as packaging/release.sh, and every artefact compared with the SHA-256 the buildinfo
# records, and the provenance and SHA256SUMS with the release's SHA256SUMS beside the buildinfo,
# if it is there (packaging/artefacts/compare.sh). Prints "same FILE" or "different FILE" (or
# "missing FILE") a line each; exits non-zero, naming them, when any is not the same.
#
# usage: [IFREPORT_ARCHIVE=URL] packaging/rebuild.sh BUILDINFO [FOLDER]   (default rebuild)
# Run in a checkout of the buildinfo's commit (a release's), or of one after it (the
# repository's own record, packaging/release.buildinfo, which CI rebuilds on every change); a
# repository without that commit is refused. IFREPORT_ARCHIVE is the only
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
  python3 -B packaging/artefacts/buildinfo.py field "$buildinfo" "$1" 2> /dev/null || true
}
commit=$(field Commit)
epoch=$(field Source-Date-Epoch)
build_arch=$(field Build-Architecture)
[ -n "$commit" ] && [ -n "$epoch" ] && [ -n "$build_arch" ] || fail "$buildinfo is not a buildinfo"
git cat-file -e "$commit^{commit}" 2> /dev/null ||
  fail "$(basename "$buildinfo") was built from commit $commit, which this repository lacks: fetch it first"
[ "$(dpkg --print-architecture)" = "$build_arch" ] ||
  fail "the buildinfo's build roots are $build_arch, and this machine is $(dpkg --print-architecture)"
# The artefacts name the buildinfo's commit. A work tree that has moved past it (a later commit
# with the release's record in releases/, say) is built all the same: the comparison below says whether
# what changed reaches an artefact.
changed=$(git diff --name-only "$commit" -- . ':(exclude)releases' | wc -l)
[ "$changed" -eq 0 ] ||
  echo "rebuild: note: $changed files of the work tree differ from commit $commit, of which the artefacts name the source"

# Each root's, sysroot's and runtime's list, as packaging/release.sh takes them with
# IFREPORT_PINS (packaging/artefacts/buildinfo.py pins).
pins=$(mktemp -d)
trap 'rm -rf "$pins"' EXIT
python3 -B packaging/artefacts/buildinfo.py pins "$buildinfo" "$pins" > "$pins/lists" ||
  fail "$buildinfo cannot be read"
grep -q '^root ' "$pins/lists" || fail "$buildinfo records no build root"

# Every recorded version must be in the archive before anything is built.
mapfile -t missing < <(debian_unserved_pins "$pins/lists" "$build_arch")
if [ ${#missing[@]} -gt 0 ]; then
  printf 'rebuild: %s\n' "${missing[@]}" >&2
  fail "$(debian_rebuild_archives | paste -s -d ' ') does not serve ${#missing[@]} of the recorded versions; nothing was built"
fi

IFREPORT_PINS=$pins SOURCE_DATE_EPOCH=$epoch IFREPORT_COMMIT=$commit packaging/unsigned.sh packaging/release.sh "$out"

status=0
comparison=$(packaging/artefacts/compare.sh "$buildinfo" "$out") || status=$?
printf '%s\n' "$comparison"
[ "$status" -eq 0 ] || fail "not rebuilt: $(sed -n 's/^\(different\|missing\) //p' <<< "$comparison" | paste -s -d ' ')"
echo "rebuild: every artefact of $(basename "$buildinfo") is the same"
