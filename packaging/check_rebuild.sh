#!/usr/bin/env bash
# Rebuilds a recorded release as a rebuilder would, and judges the rebuild by its files' own
# bytes (packaging/artefacts/explain.py). RECORD is the release's record, releases/VERSION/; the
# rebuild is of the record's commit, in a work tree of its own, by that commit's own scripts:
#   The archive's newest versions are resolved once, by the commit's packaging/release.sh
#   --resolve. Where they are the recorded ones, the commit's packaging/rebuild.sh restores every
#   root, sysroot and runtime at exactly those versions and builds; every artefact, the
#   buildinfo, the provenance and SHA256SUMS must then be the record's.
#   Where packages moved, the commit's packaging/release.sh builds with today's versions under
#   the record's commit and time; each moved package is named, every artefact that differs must
#   have a moved package among its inputs, and the buildinfo, the provenance and SHA256SUMS may
#   differ in what records the versions and those artefacts' checksums alone.
# The rebuild is kept in IFREPORT_CACHE (default /var/cache/ifreport) under
# release-rebuilds/VERSION-KEY, KEY the SHA-256 of the commit, its time, today's versions and of
# this script and what it runs the rebuild with, once it has built every artefact, so that a later run with the archive unmoved builds nothing;
# the verdict is made anew from the files each time. Its exit status is non-zero on an
# unexplained difference, and diffoscope shows each such file against the record's bytes where
# this machine keeps them (packaging/artefacts/keep_artefacts.sh).
#
# usage: packaging/check_rebuild.sh [--key] RECORD   (--key prints KEY and builds nothing)
# Needs what packaging/rebuild.sh needs, and the record's commit in this repository.
set -euo pipefail
print_key=
[ "${1:-}" != --key ] || { print_key=yes; shift; }
record=$(realpath "$1")
cd "$(dirname "$0")/.."
cache=$(realpath -m "${IFREPORT_CACHE:-/var/cache/ifreport}")
unsigned=$PWD/packaging/unsigned.sh
fail() {
  echo "check_rebuild: $*" >&2
  exit 1
}
version=$(basename "$record")
buildinfo=$record/ifreport-$version.buildinfo
for file in "$buildinfo" "$record/ifreport-$version.provenance.json" "$record/SHA256SUMS"; do
  [ -f "$file" ] || fail "$record is not a release's record: it has no $(basename "$file")"
done
field() {
  python3 -B packaging/artefacts/buildinfo.py field "$buildinfo" "$1"
}
commit=$(field Commit)
epoch=$(field Source-Date-Epoch)
git cat-file -e "$commit^{commit}" 2> /dev/null ||
  fail "$version was built from commit $commit, which this repository lacks: fetch it first"

source packaging/work_tree.sh
source packaging/environment/cache_entries.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
with_tree() {
  [ -d "$tree" ] || work_tree "$work" "$tree" "$commit"
}

# The commit's own scripts resolve the versions, once a run in a run's view of the archive
# (IFREPORT_ARCHIVE_VIEW), whose resolution is kept for the run's later calls.
resolved=
[ -z "${IFREPORT_ARCHIVE_VIEW:-}" ] || resolved=$cache/release-rebuilds/resolved/$version-$IFREPORT_ARCHIVE_VIEW
if [ -n "$resolved" ] && [ -d "$resolved" ]; then
  cp -r "$resolved" "$work/pins"
else
  with_tree
  (cd "$tree" && IFREPORT_CACHE=$cache packaging/release.sh --resolve "$work/pins") > "$work/resolve.log" 2>&1 ||
    { cat "$work/resolve.log" >&2; fail "the archive's newest versions could not be resolved"; }
  if [ -n "$resolved" ]; then
    mkdir -p "$(dirname "$resolved")"
    rm -rf "$resolved.partial"
    cp -r "$work/pins" "$resolved.partial"
    mv "$resolved.partial" "$resolved"
    cache_prune "$cache/release-rebuilds/resolved/$version" "$resolved"
  fi
fi
mkdir "$work/recorded-pins"
python3 -B packaging/artefacts/buildinfo.py pins "$buildinfo" "$work/recorded-pins" > /dev/null
moved=yes
! diff -r -q "$work/recorded-pins" "$work/pins" > /dev/null || moved=

# What the rebuild is made of: the commit and its time, and the versions it is built with, which
# are the record's where none moved; and how: this script, and the scripts of this tree that
# make its work tree and its unsigned environment. The record's claims of what comes out are
# not: a record that claims other bytes is judged against the same build.
key=$( (echo "$commit $epoch"; cat packaging/check_rebuild.sh packaging/work_tree.sh "$unsigned"
  cd "$work/pins" && LC_ALL=C ls | xargs cat) | sha256sum | cut -c 1-16)
[ -z "$print_key" ] || { echo "$key"; exit 0; }
with_tree
build=$cache/release-rebuilds/$version-$key
if [ -f "$build/complete" ]; then
  echo "check_rebuild: the rebuild of $version with these versions is kept in $build"
else
  rm -rf "$build"
  mkdir -p "$build"
  if [ -z "$moved" ]; then
    # rebuild.sh's own verdict is its last line; the one below reads the files. It built every
    # artefact only where it compared them.
    (cd "$tree" && IFREPORT_CACHE=$cache packaging/rebuild.sh "$buildinfo" "$build/dist") > "$build/log" 2>&1 || true
    grep -q '^\(same\|different\|missing\) ' "$build/log" ||
      { tail -n 60 "$build/log" >&2; fail "the rebuild of $version failed"; }
  else
    (cd "$tree" && IFREPORT_CACHE=$cache IFREPORT_PINS=$work/pins SOURCE_DATE_EPOCH=$epoch IFREPORT_COMMIT=$commit \
      "$unsigned" packaging/release.sh "$build/dist") > "$build/log" 2>&1 ||
      { tail -n 60 "$build/log" >&2; fail "the release of $version's commit with today's versions failed"; }
  fi
  touch "$build/complete"
  cache_prune "$cache/release-rebuilds/$version" "$build"
fi
cache_used "$build"
echo "check_rebuild: $version, commit $commit, $([ -n "$moved" ] && echo "with today's versions" || echo "with its recorded versions")"
echo "check_rebuild: built in $build/dist"
status=0
python3 -B packaging/artefacts/explain.py "$record" "$build/dist" "$tree/packaging/environment" | tee "$work/verdict" || status=$?
# How each unexplained file differs, where this machine kept the record's bytes.
sed -n 's/^unexplained \([^ ]*\) .*/\1/p' "$work/verdict" | sort -u | while read -r file; do
  kept=$(packaging/artefacts/keep_artefacts.sh --find "$buildinfo" "$file")
  if [ -n "$kept" ] && [ -f "$build/dist/$file" ]; then
    echo "== $file: the record's against the rebuild's"
    diffoscope --text - "$kept" "$build/dist/$file" 2> /dev/null | head -n 120 || true
  fi
done
exit "$status"
