#!/usr/bin/env bash
# lintian, as nobody, on the source and the binary package that CHANGES lists: no error and no
# warning. PACKAGES is the root's list, which gives lintian's version.
#
# usage: tests/e2e/source/debian_lintian.sh SCRATCH CHANGES PACKAGES
source "$(dirname "$0")/debian_check.sh"
changes=$2
packages=$3
unshare -n packaging/environment/in_root.sh "$scratch" --bind "$(dirname "$changes")" --bind "$work" sh -ec \
  'setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp lintian --fail-on error,warning "$1" > "$2/lintian.txt" 2>&1' _ "$changes" "$work" ||
  { cat "$work/lintian.txt"; echo "lintian found errors or warnings"; exit 1; }
! grep -E '^[EW]: ' "$work/lintian.txt" || { echo "lintian found errors or warnings"; exit 1; }
echo "debian: lintian $(awk '$1 == "lintian" { print $3 }' "$packages"):" \
  "0 errors, 0 warnings on the source and binary packages ($(grep -c '' "$work/lintian.txt") lines of other tags)"
