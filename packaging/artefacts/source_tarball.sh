#!/usr/bin/env bash
# Writes FOLDER/ifreport-VERSION.tar.xz, the source release, from ARCHIVE, the tar that
# `git archive --prefix=ifreport-VERSION/` gives of the release's tree (less what .gitattributes
# marks export-ignore). It runs inside the packaging release's build root, whose tar and xz the
# buildinfo records, and makes the same bytes from the same tree wherever and whenever it runs:
# every entry dated SOURCE_DATE_EPOCH, names sorted, owner and group 0 by number alone, modes
# 0644 and 0755 whatever the umask, the GNU format (no extended headers, no access or change
# times), and xz at a fixed level on one thread, whose output is then the same on every machine.
#
# usage: packaging/artefacts/source_tarball.sh ARCHIVE FOLDER
set -euo pipefail
archive=$1
out=$2
: "${IFREPORT_VERSION:?must be set}" "${SOURCE_DATE_EPOCH:?must be set}"
export LC_ALL=C
name=ifreport-$IFREPORT_VERSION
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -x -f "$archive" -C "$work"
[ -d "$work/$name" ] && [ "$(ls -A "$work")" = "$name" ] ||
  { echo "source_tarball.sh: $archive does not hold $name/ alone" >&2; exit 1; }
tar -c -f - -C "$work" --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" \
  --owner=0 --group=0 --numeric-owner --mode='u=rwX,go=rX' --no-acls --no-xattrs --no-selinux \
  "$name" | xz -9 --threads=1 --check=crc64 > "$out/$name.tar.xz"
echo "source: $name.tar.xz, $(tar -t -f "$out/$name.tar.xz" | grep -vc '/$') files"
