#!/usr/bin/env bash
# Runs cosign, skopeo or podman of the containers root (build_root.sh --containers) of Debian 13,
# whose builds sign and check Sigstore signatures, which Debian 12's skopeo and podman are built
# without. The root is made on first use and kept in the cache. Each FOLDER of --bind is seen at
# its own path inside; COSIGN_PASSWORD comes in, and DOCKER_CONFIG with its folder, for a
# registry that asks for credentials.
#
# usage: packaging/environment/containers_tool.sh [--bind FOLDER]... TOOL [ARGUMENT]...
# With --root as TOOL, prints the root's folder instead. IFREPORT_CONTAINERS_ROOT, a root that
# --root printed, is used as it is. Needs root and mmdebstrap.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/targets.sh"
# Making sure of the root asks the archive what it serves today, which takes seconds: a caller
# that runs many tools names the root once made in IFREPORT_CONTAINERS_ROOT.
root=${IFREPORT_CONTAINERS_ROOT:-}
if [ -z "$root" ] || [ ! -f "$root/complete" ]; then
  root=$("$here/build_root.sh" --containers "$containers_release")
fi
binds=()
while [ "${1:-}" = --bind ]; do
  binds+=(--bind "$2")
  shift 2
done
[ $# -gt 0 ] || { sed -n 's/^# usage: //p' "$0" >&2; exit 2; }
if [ "$1" = --root ]; then
  echo "$root"
  exit 0
fi
[ -z "${DOCKER_CONFIG:-}" ] || binds+=(--bind "$DOCKER_CONFIG")
exec "$here/in_root.sh" "$root" "${binds[@]}" --env COSIGN_PASSWORD --env DOCKER_CONFIG "$@"
