#!/usr/bin/env bash
# Builds the release as the next one will be made, from the versions that the archive serves
# today, under the name and time of a record's commit, and judges it against the record, artefact
# by artefact. The versions are resolved once (packaging/release.sh --resolve): where they are the
# record's, the release is the record's rebuild (packaging/rebuild.sh); else packaging/release.sh
# builds exactly those versions. Each artefact is then:
#   same FILE      the record's bytes
#   archive FILE   other bytes, which the record's own commit makes as well from today's versions:
#                  the archive moved it, and the record is behind
#   commit FILE    other bytes (or none, or an artefact that the record lacks), which the record's
#                  own commit does not make: the work tree moved it without a new record
# When no package moved, the record's commit built today is the record itself: every artefact,
# the buildinfo, the provenance and SHA256SUMS must then be the record's, as packaging/rebuild.sh
# demands. When packages moved, each is named first, a line "moved PACKAGE RECORDED TODAY (KIND
# RELEASE ARCH)"; the buildinfo, the provenance and SHA256SUMS record the versions, and any other
# artefact that differs is built again from the record's commit, in a work tree of its own, with
# exactly today's versions (IFREPORT_PINS), that build being kept in IFREPORT_CACHE under
# record-builds/KEY, KEY the SHA-256 of the commit and the versions. diffoscope shows how each
# artefact that the commit moved differs from the record's commit's. The last line is the verdict;
# the exit status is non-zero when the commit moved an artefact.
#
# usage: packaging/check_record.sh RECORD FOLDER     (RECORD packaging/release.buildinfo, say)
# Needs what packaging/release.sh needs, and the record's commit in this repository.
set -euo pipefail
record=$(realpath "$1")
out=${2:?usage: packaging/check_record.sh RECORD FOLDER}
cd "$(dirname "$0")/.."
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
fail() {
  echo "check_record: $*" >&2
  exit 1
}
field() {
  python3 -B packaging/artefacts/buildinfo.py field "$1" "$2"
}
commit=$(field "$record" Commit)
epoch=$(field "$record" Source-Date-Epoch)
version=$(field "$record" Version)
git cat-file -e "$commit^{commit}" 2> /dev/null ||
  fail "$(basename "$record") was built from commit $commit, which this repository lacks: fetch it first"
buildinfo=ifreport-$version.buildinfo
version_only=("$buildinfo" "ifreport-$version.provenance.json" SHA256SUMS)
# Builds the release of the tree TREE into FOLDER, unsigned, under the record's name and time,
# with the further variables NAME=VALUE.
release() {
  local tree=$1 folder=$2
  shift 2
  env "$@" IFREPORT_SIGNING_KEY='' IFREPORT_COSIGN_KEY='' IFREPORT_USIGN_KEY='' \
    IFREPORT_OPENWRT_APK_KEY='' IFREPORT_ALPINE_KEY='' SOURCE_DATE_EPOCH="$epoch" \
    IFREPORT_COMMIT="$commit" "$tree/packaging/release.sh" "$folder"
}
work=$(mktemp -d)
cleanup() {
  [ ! -d "$work/tree" ] || git worktree remove --force "$work/tree"
  rm -rf "$work"
}
trap cleanup EXIT

# The versions, once a run: those that the archive serves today.
packaging/release.sh --resolve "$work/pins" > "$work/resolve.log" 2>&1 ||
  { cat "$work/resolve.log" >&2; fail "the archive's newest versions could not be resolved"; }
mkdir "$work/recorded-pins"
python3 -B packaging/artefacts/buildinfo.py pins "$record" "$work/recorded-pins" > /dev/null
if diff -r -q "$work/recorded-pins" "$work/pins" > /dev/null; then
  # The record is current: the release of today's versions is the record's rebuild.
  # An artefact that differs is judged below; a rebuild that built nothing is a failure here.
  packaging/rebuild.sh "$record" "$out" > "$work/release.log" 2>&1 || [ -f "$out/$buildinfo" ] ||
    { cat "$work/release.log" >&2; fail "the rebuild of the record failed"; }
else
  release . "$out" IFREPORT_PINS="$work/pins" > "$work/release.log" 2>&1 ||
    { cat "$work/release.log" >&2; fail "the release failed"; }
fi
python3 -B packaging/artefacts/buildinfo.py moved "$record" "$out/$buildinfo" > "$work/moved"
sed 's/^/moved /' "$work/moved"

# Each artefact's SHA-256 in a release folder: its buildinfo's record, and the three files that
# record the versions.
checksums() {
  local folder=$1 info=$2
  python3 -B packaging/artefacts/buildinfo.py artefacts "$info" | awk '{ print $3, $1 }'
  for file in "${version_only[@]}"; do
    [ ! -f "$folder/$file" ] || echo "$file $(sha256sum < "$folder/$file" | cut -d ' ' -f 1)"
  done
}
# The record's, as packaging/rebuild.sh compares with them: SHA256SUMS beside it holds the
# provenance's and its own.
packaging/artefacts/compare.sh --list "$record" | awk '{ print $2, $1 }' | LC_ALL=C sort > "$work/recorded"
checksums "$out" "$out/$buildinfo" | LC_ALL=C sort > "$work/built"
# FILE RECORDED TODAY for each file whose bytes differ, "-" for none.
join -a 1 -a 2 -e - -o 0,1.2,2.2 "$work/recorded" "$work/built" | awk '$2 != $3' > "$work/differ"

declare -A expected=()
if [ -s "$work/moved" ]; then
  for file in "${version_only[@]}"; do expected[$file]=1; done
fi
# The record's commit built today: needed only for an artefact that differs beyond the versions.
needs_commit_build=
while read -r file _; do
  [ -n "${expected[$file]:-}" ] || needs_commit_build=yes
done < "$work/differ"
[ -s "$work/moved" ] || needs_commit_build=
commit_build=
if [ -n "$needs_commit_build" ]; then
  key=$( (echo "$commit"; cd "$work/pins" && LC_ALL=C ls | xargs cat) | sha256sum | cut -c 1-16)
  commit_build=$cache/record-builds/$key
  if [ ! -f "$commit_build/complete" ]; then
    echo "check_record: building commit $commit with today's versions, to tell the archive's moves from the commit's" >&2
    mkdir -p "$cache/record-builds"
    rm -rf "$commit_build"
    git worktree add --quiet --detach "$work/tree" "$commit"
    release "$work/tree" "$commit_build/dist" IFREPORT_PINS="$work/pins" > "$work/commit.log" 2>&1 ||
      { cat "$work/commit.log" >&2; fail "the release of commit $commit with today's versions failed"; }
    touch "$commit_build/complete"
    for old in "$cache/record-builds"/*; do
      [ "$old" = "$commit_build" ] || rm -rf "$old"
    done
  fi
  checksums "$commit_build/dist" "$commit_build/dist/$buildinfo" | LC_ALL=C sort > "$work/commit-today"
fi

archive=() commit_moved=()
while read -r file _ today; do
  if [ -n "${expected[$file]:-}" ]; then
    archive+=("$file")
    continue
  fi
  committed=-
  if [ -n "$commit_build" ]; then
    committed=$(awk -v file="$file" '$1 == file { print $2 }' "$work/commit-today")
    [ -n "$committed" ] || committed=-
  fi
  if [ -n "$commit_build" ] && [ "$committed" = "$today" ]; then
    archive+=("$file")
  else
    commit_moved+=("$file")
  fi
done < "$work/differ"
same=$(($(wc -l < "$work/recorded") - $(awk '$2 != "-"' "$work/differ" | wc -l)))
awk '{ print $1 }' "$work/recorded" | grep -vxF -f <(awk '{ print $1 }' "$work/differ") | sed 's/^/same /' || true
[ ${#archive[@]} -eq 0 ] || printf 'archive %s\n' "${archive[@]}"
[ ${#commit_moved[@]} -eq 0 ] || printf 'commit %s\n' "${commit_moved[@]}"

if [ ${#commit_moved[@]} -gt 0 ]; then
  for file in "${commit_moved[@]}"; do
    if [ -n "$commit_build" ] && [ -f "$commit_build/dist/$file" ] && [ -f "$out/$file" ]; then
      echo "== $file: commit $commit's (with today's versions) against the work tree's"
      diffoscope --text - "$commit_build/dist/$file" "$out/$file" 2> /dev/null | head -n 200 || true
    elif kept=$(packaging/artefacts/keep_artefacts.sh --find "$record" "$file") && [ -n "$kept" ] && [ -f "$out/$file" ]; then
      echo "== $file: the record's against the work tree's"
      diffoscope --text - "$kept" "$out/$file" 2> /dev/null | head -n 200 || true
    else
      echo "== $file: $( [ -f "$out/$file" ] && echo "the record's bytes are not kept to compare with" || echo "not built")"
    fi
  done
  echo "check_record: the work tree moved ${#commit_moved[@]} artefacts that $(basename "$record") records, without a new record: ${commit_moved[*]}"
  exit 1
fi
if [ -s "$work/moved" ]; then
  echo "check_record: the record is behind the archive by $(wc -l < "$work/moved") package versions, which moved" \
    "what ${#archive[@]} of its files hold (${archive[*]}); $same are the record's; renew it: packaging/release.sh --record"
else
  echo "check_record: the record is current: all $same artefacts are the record's"
fi
