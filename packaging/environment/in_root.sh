#!/usr/bin/env bash
# Runs a command inside a build root (packaging/environment/build_root.sh), in the source tree,
# with the source tree, the cache and each FOLDER of --bind seen at the same paths as outside,
# and an environment of its own: only SOURCE_DATE_EPOCH and the release's IFREPORT_ variables
# come in, so that this machine's locale, time zone and tools take no part. The umask does come
# in: the build must not depend on it. Each NAME of --env comes in too, when it is set.
#
# usage: packaging/environment/in_root.sh ROOT [--bind FOLDER|--env NAME]... COMMAND [ARGUMENT]...
# Needs root.
set -euo pipefail
root=$1/root
shift
tree=$(cd "$(dirname "$0")/../.." && pwd)
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
binds=("$tree" "$cache")
passed=()
# Set and empty, it is refused by clang 16 and later: it comes in only with a value.
[ -z "${SOURCE_DATE_EPOCH:-}" ] || passed+=("SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH")
while true; do
  case "${1:-}" in
    --bind) binds+=("$(realpath "$2")") ;;
    --env) [ -z "${!2+set}" ] || passed+=("$2=${!2}") ;;
    *) break ;;
  esac
  shift 2
done
[ -d "$root" ] || { echo "$root is not a build root" >&2; exit 1; }
# With IFREPORT_FAKETIME (an offset such as +398d), every dynamically linked program in the root
# runs on a clock that far from this machine's, through this machine's libfaketime, copied into
# the cache: the second build of CI, which shows that no artefact takes the day it was built.
if [ -n "${IFREPORT_FAKETIME:-}" ]; then
  faketime=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2> /dev/null)/faketime/libfaketime.so.1
  [ -f "$faketime" ] || { echo "IFREPORT_FAKETIME needs libfaketime" >&2; exit 1; }
  mkdir -p "$cache/faketime"
  cmp -s "$faketime" "$cache/faketime/libfaketime.so.1" ||
    { cp "$faketime" "$cache/faketime/.libfaketime.$$" && mv -f "$cache/faketime/.libfaketime.$$" "$cache/faketime/libfaketime.so.1"; }
  passed+=("LD_PRELOAD=$cache/faketime/libfaketime.so.1" "FAKETIME=$IFREPORT_FAKETIME" "FAKETIME_DONT_FAKE_MONOTONIC=1")
fi
export IFREPORT_CACHE=$cache
unshare -m --propagation private bash -ec '
  root=$1 tree=$2
  shift 2
  binds=()
  while [ "$1" != -- ]; do binds+=("$1"); shift; done
  shift
  passed=()
  while [ "$1" != -- ]; do passed+=("$1"); shift; done
  shift
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount -t tmpfs tmpfs "$root/tmp"
  for folder in "${binds[@]}"; do
    mkdir -p "$root$folder"
    mount --bind "$folder" "$root$folder"
  done
  exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LC_ALL=C.UTF-8 IFREPORT_CACHE="$IFREPORT_CACHE" \
    IFREPORT_VERSION="${IFREPORT_VERSION:-}" IFREPORT_COMMIT="${IFREPORT_COMMIT:-}" \
    "${passed[@]}" /bin/sh -ec "cd \"\$0\" && exec \"\$@\"" "$tree" "$@"
' _ "$root" "$tree" "${binds[@]}" -- "${passed[@]}" -- "$@"
