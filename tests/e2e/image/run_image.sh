#!/usr/bin/env bash
# The release's OCI image, as container runtimes see it: every architecture's manifest is checked,
# then the amd64 image is unpacked into a bundle and run by crun and by runsc (gVisor), and
# copied into podman's storage and run by podman, each in a fresh namespace of several link
# kinds. Under crun and podman its report must equal the host binary's there, byte for byte;
# under runsc it must show what gVisor's own ip shows in the same sandbox.
#   run_image.sh ARCHIVE HOST_BINARY
# Needs root, skopeo, umoci, crun, runsc, podman and Python's yaml; SOURCE_DATE_EPOCH is that of the release (default:
# the last commit's time).
set -euo pipefail
archive=$(realpath "$1")
host_binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct)}

work=$(mktemp -d)
namespace=""
container=""
cleanup() {
  [ -z "$container" ] || { crun delete -f "$container" || runsc delete -force "$container"; } \
    > /dev/null 2>&1 || true
  [ -z "$namespace" ] || ip netns delete "$namespace" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/layout"
tar -xf "$archive" -C "$work/layout"
python3 "$here/check_manifests.py" "$work/layout" "$epoch"

skopeo copy --quiet --override-os linux --override-arch amd64 "oci-archive:$archive" \
  "oci:$work/amd64:amd64"

source "$here/../gvisor/sandbox_links.sh"

# A fresh namespace of the sandbox links and a bundle of the amd64 image whose network namespace
# it is; the bundle's config.json is then changed by the Python lines given.
prepare() {
  local name=$1 change=$2
  namespace=ifreport-image-$$-$name
  ip netns add "$namespace"
  ip netns exec "$namespace" sh -ec "$sandbox_links"
  umoci unpack --image "$work/amd64:amd64" "$work/$name" > /dev/null
  python3 - "$work/$name/config.json" "$namespace" "$change" << 'CONFIG'
import json
import sys

path, namespace, change = sys.argv[1:]
with open(path) as f:
    config = json.load(f)
config["process"]["terminal"] = False
for entry in config["linux"]["namespaces"]:
    if entry["type"] == "network":
        entry["path"] = f"/var/run/netns/{namespace}"
exec(change)
with open(path, "w") as f:
    json.dump(config, f)
CONFIG
}

finish() {
  container=""
  ip netns delete "$namespace"
  namespace=""
}

# crun: the image as it is, its entrypoint alone. crun refuses this machine's hybrid cgroup
# layout, so the cgroup v2 mount is taken away from its mount namespace.
prepare crun ""
container=ifreport-image-$$-crun
ip netns exec "$namespace" "$host_binary" > "$work/host.txt"
(cd "$work/crun" && unshare -m sh -c \
  "! mountpoint -q /sys/fs/cgroup/unified || umount /sys/fs/cgroup/unified; crun run $container") \
  > "$work/crun.txt"
crun delete -f "$container" > /dev/null 2>&1 || true
finish
cmp "$work/host.txt" "$work/crun.txt" ||
  { diff "$work/host.txt" "$work/crun.txt"; echo "image under crun: differs from the host binary"; exit 1; }
echo "image under crun: the host binary's report, $(wc -l < "$work/host.txt") lines"

# podman, from a containers-storage of its own: in the namespace by its path, joined to a
# running container's network by the README's podman line, read from README.md and run as it
# stands (NAME the running container, the image under the README's tag as well), and as the
# Kubernetes DaemonSet runs its report container (same
# user, capabilities, read-only root and command; the namespace stands in for the node's
# network). Each must give the host binary's report there. This machine needs what users'
# machines do not: cgroup v2 alone at /sys/fs/cgroup, remounted in a mount namespace of its own
# (crun refuses the hybrid layout); no cgroups for the containers (crun would load a device
# filter, raising RLIMIT_MEMLOCK, which fails here); limits below the hard limits here.
storage="vfs@$work/storage+$work/run"
skopeo copy --quiet --override-os linux --override-arch amd64 "oci-archive:$archive" \
  "containers-storage:[$storage]localhost/ifreport:test"
readme_podman=$(python3 -B "$here/../docs/doc_commands.py" find "$here/../../../README.md" '^podman run --rm --network container:NAME ')
namespace=ifreport-image-$$-podman
ip netns add "$namespace"
ip netns exec "$namespace" sh -ec "$sandbox_links"
ip netns exec "$namespace" "$host_binary" > "$work/host.txt"
python3 "$here/daemonset_run.py" "$here/../../../deploy/kubernetes/ifreport-daemonset.yaml" \
  > "$work/daemonset-options"
unshare -m bash -s "$work" "$namespace" "$readme_podman" << 'PODMAN'
set -euo pipefail
work=$1
namespace=$2
readme_podman=$3
if mountpoint -q /sys/fs/cgroup; then
  umount -R /sys/fs/cgroup 2> /dev/null || umount -l /sys/fs/cgroup
fi
mount -t cgroup2 none /sys/fs/cgroup
# Each run also takes the limits.
podman() {
  local global=(--root "$work/storage" --runroot "$work/run" --storage-driver vfs --cgroup-manager=cgroupfs)
  if [ "$1" = run ]; then
    command podman "${global[@]}" run --cgroups=disabled --ulimit nofile=1024:1024 --ulimit nproc=1024:1024 "${@:2}"
  else
    command podman "${global[@]}" "$@"
  fi
}
podman tag localhost/ifreport:test "${readme_podman##* }"
podman run --rm --network "ns:/var/run/netns/$namespace" localhost/ifreport:test \
  > "$work/podman-ns.txt"
podman run -d --name "ifreport-app-$$" --network "ns:/var/run/netns/$namespace" \
  -v /bin/busybox:/busybox:ro --entrypoint /busybox localhost/ifreport:test sleep 300 > /dev/null
status=0
eval "${readme_podman//NAME/ifreport-app-$$}" > "$work/podman-container.txt" || status=$?
podman rm -f -t 0 "ifreport-app-$$" > /dev/null
[ "$status" -eq 0 ]
mapfile -t daemonset < "$work/daemonset-options"
podman run --rm --network "ns:/var/run/netns/$namespace" "${daemonset[@]}" \
  localhost/ifreport:test > "$work/podman-daemonset.txt"
PODMAN
finish
for run in ns container daemonset; do
  cmp "$work/host.txt" "$work/podman-$run.txt" || {
    diff "$work/host.txt" "$work/podman-$run.txt"
    echo "image under podman (--network $run): differs from the host binary"
    exit 1
  }
done
echo "image under podman: the host binary's report, $(wc -l < "$work/host.txt") lines, by" \
  "--network ns:PATH, by --network container:NAME and as the DaemonSet's report container"

# runsc: the image's /ifreport, then gVisor's own ip, which the image does not hold: the host's
# /usr is mounted at /host/usr and its ip run through its loader, from the host's busybox shell.
loader=$(readlink -f /lib64/ld-linux-x86-64.so.2)
libraries=$(dirname "$loader")
ip=$(readlink -f "$(command -v ip)")
busybox=$(readlink -f /bin/busybox)
run_ip="/host$loader --library-path /host$libraries /host$ip"
inside="echo '== report'; /ifreport; echo '== links'; $run_ip -j -d link show;
echo '== addresses'; $run_ip -j addr show"
prepare runsc "
config['mounts'].append({'destination': '/host/usr', 'type': 'bind', 'source': '/usr',
                         'options': ['bind', 'ro']})
config['process']['args'] = ['/host$busybox', 'sh', '-c', '''$inside''']
"
container=ifreport-image-$$-runsc
(cd "$work/runsc" && ip netns exec "$namespace" unshare -m sh -c \
  "mount -t tmpfs none /proc/sys/net/core && runsc --ignore-cgroups --network=sandbox run $container") \
  > "$work/runsc.txt"
runsc delete -force "$container" > /dev/null 2>&1 || true
finish
verdict=$(python3 "$here/../gvisor/expected_from_ip.py" < "$work/runsc.txt") ||
  { echo "$verdict"; echo "image under runsc: differs from gVisor's ip"; exit 1; }
echo "image under runsc: $verdict"
