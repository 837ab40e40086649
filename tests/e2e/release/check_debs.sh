#!/usr/bin/env bash
# Checks each .deb of the release: its architecture, its dependencies on the C and C++ runtimes,
# lintian on it, and its binary's stack.
#
# usage: tests/e2e/release/check_debs.sh
source "$(dirname "$0")/package_checks.sh"
for arch in "${deb_arches[@]}"; do
  for deb in dist/ifreport_*_"$arch".deb; do
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || { echo "$deb: wrong Architecture"; exit 1; }
    depends=$(dpkg-deb -f "$deb" Depends)
    case "$depends" in *libc6*libstdc++6* | *libstdc++6*libc6*) ;; *)
      echo "$deb: Depends lacks the C or C++ runtime: $depends"; exit 1 ;;
    esac
    lintian --fail-on error,warning "$deb" 2> /dev/null
    dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/ifreport > "$top/deb-binary"
    [ "$(stack_flags "$top/deb-binary")" = RW ] ||
      { echo "$deb: its binary's stack is $(stack_flags "$top/deb-binary"), not RW"; exit 1; }
  done
  echo "$arch: $(basename "$deb"), $(stat -c %s "$deb") bytes, Depends: $depends; lintian clean, stack RW"
done
