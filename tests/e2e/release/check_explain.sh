#!/usr/bin/env bash
# The judge of a release's rebuild (packaging/artefacts/explain.py) on records changed as a
# forger or the archive would change them, against the same rebuild:
#   a record whose linux-libc-dev of one sysroot is older (the archive moved it since): passes,
#     naming linux-libc-dev as moved, the buildinfo, provenance and SHA256SUMS as differing in
#     what records the versions alone;
#   the same, with another artefact's checksum, of an architecture whose inputs did not move:
#     fails, naming that artefact;
#   one artefact's checksum changed: fails, naming it;
#   one field of the provenance changed that records no version: fails, naming the provenance.
#
# usage: tests/e2e/release/check_explain.sh RECORD REBUILT
# RECORD is releases/VERSION/, REBUILT the folder of its rebuild; the tables are those of the
# release's commit.
set -euo pipefail
record=$(realpath "$1")
rebuilt=$(realpath "$2")
cd "$(dirname "$0")/../../.."
version=$(basename "$record")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
commit=$(python3 -B packaging/artefacts/buildinfo.py field "$record/ifreport-$version.buildinfo" Commit)
mkdir "$work/release"
git archive "$commit" packaging/environment | tar -x -C "$work/release"
tables=$work/release/packaging/environment
# A copy of the record, named as the release, changed by the Python statements on standard input
# (the buildinfo's text in info, the provenance's in provenance).
forged() {
  rm -rf "$work/$1"
  mkdir -p "$work/$1/$version"
  cp "$record"/* "$work/$1/$version/"
  python3 - "$work/$1/$version/ifreport-$version.buildinfo" "$work/$1/$version/ifreport-$version.provenance.json" \
    3<&0 << 'EOF'
import re, sys
info_path, provenance_path = sys.argv[1:3]
info, provenance = open(info_path).read(), open(provenance_path).read()
exec(open("/dev/fd/3").read())
open(info_path, "w").write(info)
open(provenance_path, "w").write(provenance)
EOF
  echo "$work/$1/$version"
}
judge() {
  python3 -B packaging/artefacts/explain.py "$1" "$rebuilt" "$tables" > "$work/verdict" 2>&1 && echo passed || echo failed
}
# linux-libc-dev older in the first i386 sysroot alone, of which no amd64 artefact is made.
older_headers='
blocks = info.split("\n\n")
for i, block in enumerate(blocks):
    if re.search(r"^Sysroot: i386$", block, re.M) and "linux-libc-dev" in block:
        block = re.sub(r"(linux-libc-dev:\S+ \(= )[^)]*\)", r"\g<1>0.0-0)", block)
        blocks[i] = re.sub(r"( [0-9a-f]{64} \d+ linux-libc-dev)_[^_]*_", r"\1_0.0-0_", block, count=1)
        break
info = "\n\n".join(blocks)
'
other_amd64='
info = re.sub(r"^ [0-9a-f]{64}( \d+ ifreport-amd64)$", " " + "0" * 64 + r"\1", info, flags=re.M)
'
faults=0
expect() {
  local what=$1 want=$2 pattern=$3 got
  got=$(judge "$4")
  if [ "$got" = "$want" ] && grep -q -- "$pattern" "$work/verdict"; then
    echo "explain: $what: $got ($(tail -n 1 "$work/verdict"))"
  else
    cat "$work/verdict"
    echo "explain: $what: $got, not $want with $pattern"
    faults=$((faults + 1))
  fi
}
expect "an older linux-libc-dev of one sysroot" passed '^moved linux-libc-dev 0.0-0 ' "$(forged stale <<< "$older_headers")"
expect "that, and another checksum of ifreport-amd64" failed '^unexplained ifreport-amd64 ' \
  "$(forged stale-forged <<< "$older_headers$other_amd64")"
expect "another checksum of ifreport-amd64" failed '^unexplained ifreport-amd64 ' "$(forged checksum <<< "$other_amd64")"
expect "another build type in the provenance" failed "^unexplained ifreport-$version.provenance.json " \
  "$(forged provenance <<< 'provenance = provenance.replace("build-type:release:v1", "build-type:release:v0")')"
[ "$faults" -eq 0 ] || { echo "check_explain: $faults verdicts were not as they should be"; exit 1; }
