#!/usr/bin/env bash
# autopkgtest of the source package DSC's debian/tests/control, with the binary package DEB, in
# the throw-away root (autopkgtest installs the package): its report test must pass.
#
# usage: tests/e2e/source/debian_autopkgtest.sh SCRATCH DEB DSC
source "$(dirname "$0")/debian_check.sh"
deb=$2
dsc=$3
unshare -n packaging/environment/in_root.sh "$scratch" --bind "$(dirname "$dsc")" --bind "$work" sh -ec \
  'autopkgtest "$1" "$2" -- null > "$3/autopkgtest.txt" 2>&1' _ "$deb" "$dsc" "$work" ||
  { cat "$work/autopkgtest.txt"; echo "autopkgtest failed"; exit 1; }
grep -qE '^report +PASS' "$work/autopkgtest.txt" || { cat "$work/autopkgtest.txt"; echo "autopkgtest ran no report test"; exit 1; }
echo "debian: autopkgtest: $(grep -m 1 -E '^report +PASS' "$work/autopkgtest.txt")"
