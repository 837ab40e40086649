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

# A distribution's clean root may have no groff: the page is then installed but not rendered.
rendered="man page renders clean"
if command -v groff > /dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    printf 'man page warnings:\n%s\n' "$warnings"
    exit 1
  fi
elif [ -n "${IFREPORT_REQUIRE_NAMESPACES:-}" ]; then
  echo "groff is not installed: the man page cannot be rendered"
  exit 1
else
  rendered="man page not rendered: groff is not installed"
fi
# The installed binary is the one that was built.
cmp "$binary" "$build_dir/ifreport"
echo "installed: /usr/bin/ifreport and /usr/share/man/man8/ifreport.8; $rendered"
