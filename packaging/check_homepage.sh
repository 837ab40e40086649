#!/usr/bin/env bash
# Checks that each file that must name the project's addresses itself names those of
# packaging/homepage.sh: Debian's control (Homepage), copyright (Source) and watch (the folder
# that uscan reads), and the README's sentence on where releases are published. Exits non-zero,
# naming the file and what it names, on the first that differs.
#
# usage: packaging/check_homepage.sh
set -euo pipefail
cd "$(dirname "$0")/.."
homepage=$(packaging/homepage.sh)
releases=$(packaging/homepage.sh releases)
# FILE must hold LINE, a whole line.
holds() {
  grep -qxF -- "$2" "$1" || { echo "check_homepage: $1 does not hold the line \"$2\" (packaging/homepage.sh)" >&2; exit 1; }
}
holds packaging/debian/control "Homepage: $homepage"
holds packaging/debian/copyright "Source: $releases"
holds packaging/debian/watch "  $releases @PACKAGE@@ANY_VERSION@@ARCHIVE_EXT@"
holds README.md "Releases are published at <$releases>: each one's files, with its signing key in"
# Nothing else names another address of the project's host.
host=${homepage#https://}
host=${host%%/*}
others=$(git grep -n -F "https://$host" -- . ':!releases' | grep -v -F -e "$homepage" || true)
[ -z "$others" ] || { echo "check_homepage: other addresses of $host:" >&2; echo "$others" >&2; exit 1; }
echo "check_homepage: Debian's control, copyright and watch and the README name $releases"
