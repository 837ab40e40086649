#!/usr/bin/env bash
# Builds the release of the tree a second time, as another build would, and compares it with the
# first build in FIRST, file by file: every artefact that FIRST's SHA256SUMS lists, and SHA256SUMS
# itself, must be the same bytes. The second build varies what a build must not take:
#   the source's path    a work tree of the same commit, at another path, deeper than the first
#   the umask            077
#   the time zone and the locale of the caller
#   the host name        a UTS namespace of its own, named otherwise
#   the day              every program in the build roots runs on a clock 398 days ahead
#                        (libfaketime; packaging/environment/in_root.sh)
# under the first build's commit and SOURCE_DATE_EPOCH, which the artefacts name, and from exactly
# the versions that the first build's buildinfo records (IFREPORT_PINS), so that an archive that
# moved between the two builds changes neither. It compiles
# everything again in the build roots, which ccache never reaches, into OUT; it shares with the
# first build only the roots, sysroots and musl runtimes, which are its inputs. For each file that
# differs, diffoscope says how. The last line is the verdict; the exit status is non-zero when any
# file differs.
#
# usage: tests/e2e/release/second_build.sh FIRST OUT
# Needs what packaging/release.sh needs, and libfaketime.
set -euo pipefail
first=$(realpath "$1")
out=$(realpath -m "$2")
cd "$(dirname "$0")/../../.."
version=$(packaging/version.sh)
buildinfo=$first/ifreport-$version.buildinfo
[ -f "$buildinfo" ] && [ -f "$first/SHA256SUMS" ] || { echo "second_build: $first is not a built release" >&2; exit 1; }
field() {
  python3 -B packaging/artefacts/buildinfo.py field "$buildinfo" "$1"
}
commit=$(field Commit)
epoch=$(field Source-Date-Epoch)
# The tree the first build was made of: its commit, with the work tree's changes if any.
source_commit=$(git -c user.name=release -c user.email=release@localhost stash create)
source packaging/work_tree.sh
work=$(mktemp -d /tmp/ifreport-second-build.XXXXXX)
tree=$work/another/and/longer/path/to/the/source/of/ifreport
work_tree "$work" "$tree" "${source_commit:-HEAD}"

mkdir "$work/pins"
python3 -B packaging/artefacts/buildinfo.py pins "$buildinfo" "$work/pins" > /dev/null

rm -rf "$out"
start=$(date +%s)
(
  cd "$tree"
  umask 077
  export TZ=XYZ-13 LC_ALL=C.UTF-8 LANG=C.UTF-8
  unshare --uts sh -ec 'hostname ifreport-second-build && exec "$@"' _ \
    env IFREPORT_FAKETIME=+398d IFREPORT_COMMIT="$commit" SOURCE_DATE_EPOCH="$epoch" IFREPORT_PINS="$work/pins" \
    packaging/unsigned.sh packaging/release.sh "$out"
) > "$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; echo "second_build: the second build failed"; exit 1; }
took=$(($(date +%s) - start))

files=()
while read -r _ name; do
  files+=("${name#\*}")
done < "$first/SHA256SUMS"
files+=(SHA256SUMS)
differ=()
for name in "${files[@]}"; do
  if cmp -s "$first/$name" "$out/$name"; then
    echo "same $name"
  else
    echo "different $name"
    differ+=("$name")
  fi
done
# diffoscope on a few: the first static binary and the first .deb that differ, where a
# difference begins, then two others, the buildinfo and the provenance (which record the others'
# checksums) last; what is made of them differs with them.
shown=$(printf '%s\n' "${differ[@]}" | grep -v '^SHA256SUMS$' |
  awk '{ kind = /^ifreport-[a-z0-9]+$/ ? 0 : /\.deb$/ ? 1 : /\.(buildinfo|provenance\.json)$/ ? 3 : 2 }
    n[kind]++ < (kind == 2 ? 2 : 1) { print kind, $0 }' | sort -s -k 1,1n | head -n 4 | cut -d ' ' -f 2-)
for name in $shown; do
  echo "== $name: the first build's against the second's"
  if [ -f "$out/$name" ]; then
    diffoscope --text - "$first/$name" "$out/$name" 2> /dev/null | head -n 120 || true
  else
    echo "the second build made no $name"
  fi
done
if [ ${#differ[@]} -gt 0 ]; then
  echo "== diffoscope shown for $(wc -w <<< "$shown") of the ${#differ[@]} files that differ"
  echo "second_build: ${#differ[@]} of ${#files[@]} files differ between two builds of commit $commit: ${differ[*]}"
  exit 1
fi
echo "second_build: all ${#files[@]} files the same in a second build of commit $commit, $took s, at another path, umask 077, another time zone, host name and day"
