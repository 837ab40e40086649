#!/usr/bin/env bash
# The report of a static binary inside gVisor sandboxes (runsc), checked against gVisor's own `ip`
# run in the same sandbox: one sandbox without a network, and one on each of gVisor's network
# stacks (its own, `sandbox`, and the host's, `host`) in a fresh namespace of several link kinds
# with IPv4 and IPv6 addresses.
#   run_gvisor.sh BINARY
# Needs root and runsc (Debian's package runsc); exits 77 without them.
set -euo pipefail
binary=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ] || ! command -v runsc > /dev/null; then
  echo "skipped: needs root and runsc (apt-get install runsc)"
  exit 77
fi
ip=$(command -v ip)

work=$(mktemp -d)
namespace=""
container=""
cleanup() {
  [ -z "$container" ] || runsc delete -force "$container" > /dev/null 2>&1 || true
  [ -z "$namespace" ] || ip netns delete "$namespace" 2> /dev/null || true
  [ -n "${IFREPORT_GVISOR_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# What the sandbox prints, in the sections the checker reads.
inside="echo '== report'; '$binary'; echo '== links'; '$ip' -j -d link show;
echo '== addresses'; '$ip' -j addr show"

source "$here/sandbox_links.sh"

check() {
  local mode=$1 out=$work/$mode.txt start
  start=$(date +%s%N)
  if [ "$mode" = none ]; then
    runsc --network=none do sh -c "$inside" > "$out" 2> "$work/$mode.err" ||
      { cat "$work/$mode.err"; echo "gvisor $mode: the sandbox failed"; exit 1; }
  else
    namespace=ifreport-gvisor-$$-$mode
    container=ifreport-gvisor-$$-$mode
    ip netns add "$namespace"
    ip netns exec "$namespace" sh -ec "$sandbox_links"
    local bundle=$work/bundle-$mode
    mkdir -p "$bundle"
    (cd "$bundle" && runsc spec)
    python3 - "$bundle/config.json" "$namespace" "$inside" << 'CONFIG'
import json
import sys

path, namespace, inside = sys.argv[1:]
with open(path) as f:
    config = json.load(f)
config["root"] = {"path": "/", "readonly": True}
config["process"]["args"] = ["sh", "-c", inside]
config["process"]["terminal"] = False
for entry in config["linux"]["namespaces"]:
    if entry["type"] == "network":
        entry["path"] = f"/var/run/netns/{namespace}"
with open(path, "w") as f:
    json.dump(config, f)
CONFIG
    # This runsc takes /proc/sys/net/core/rmem_default for the sign of the root namespace, and
    # newer kernels show it in every namespace; `ip netns exec` remounts /sys without cgroups.
    (cd "$bundle" && ip netns exec "$namespace" unshare -m sh -c \
      "mount -t tmpfs none /proc/sys/net/core && runsc --ignore-cgroups --network=$mode run $container") \
      > "$out" 2> "$work/$mode.err" ||
      { cat "$work/$mode.err"; echo "gvisor $mode: the sandbox failed"; exit 1; }
    runsc delete -force "$container" > /dev/null 2>&1 || true
    container=""
    ip netns delete "$namespace"
    namespace=""
  fi
  local verdict
  verdict=$(python3 "$here/expected_from_ip.py" < "$out") ||
    { echo "$verdict"; echo "gvisor $mode: the report differs from gVisor's ip"; exit 1; }
  echo "gvisor $mode: $verdict ($((($(date +%s%N) - start) / 1000000)) ms)"
}

for mode in none sandbox host; do
  check "$mode"
done
