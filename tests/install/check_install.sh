#!/bin/sh
# Installs the build into a temporary DESTDIR and checks what lands there.
set -eu
build_dir=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR="$stage" cmake --install "$build_dir" --prefix /usr > /dev/null
binary="$stage/usr/bin/ifreport"
page="$stage/usr/share/man/man8/ifreport.8"
[ -x "$binary" ] || { echo "missing $binary"; exit 1; }
[ -f "$page" ] || { echo "missing $page"; exit 1; }

warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  printf 'man page warnings:\n%s\n' "$warnings"
  exit 1
fi
# The installed binary is the one that was built.
cmp "$binary" "$build_dir/ifreport"
echo "installed: /usr/bin/ifreport and /usr/share/man/man8/ifreport.8; man page renders clean"
