#!/usr/bin/env bash
# The binary package DEB's /usr/bin/ifreport, run in the throw-away root, against the release
# DIST's static binary of this machine's architecture: the same report of a namespace of
# SAMPLE_LINKS (the shell commands that make them).
#
# usage: tests/e2e/source/debian_installed.sh SCRATCH DEB DIST SAMPLE_LINKS
source "$(dirname "$0")/debian_check.sh"
deb=$2
dist=$3
sample_links=$4
arch=$(dpkg --print-architecture)
dpkg-deb -x "$deb" "$work/installed"
packaging/environment/in_root.sh "$scratch" --bind "$work" --bind "$dist" unshare -n sh -ec "$sample_links"'
"$1/installed/usr/bin/ifreport" > "$1/installed.txt"
"$2/ifreport-'"$arch"'" > "$1/release.txt"' _ "$work" "$dist"
cmp "$work/installed.txt" "$work/release.txt" ||
  { diff "$work/release.txt" "$work/installed.txt" || true; echo "the Debian package's report is not the release binary's"; exit 1; }
echo "debian: the package's /usr/bin/ifreport reports the same $(wc -l < "$work/installed.txt") lines of the sample links as ifreport-$arch"
