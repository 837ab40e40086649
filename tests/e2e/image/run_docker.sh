#!/usr/bin/env bash
# The release's OCI image under Docker, as the README tells users to run it: its skopeo and
# docker lines, read from README.md and run as they stand, with NAME and CONTAINER the container
# app, in the folder of ARCHIVE and STATIC_BINARY. A dockerd of the test's own (data root, exec
# root and socket in a temporary folder; no bridge, no iptables; vfs) runs inside a namespace of
# sample links, and the README's skopeo line loads the image into it. Then, each compared byte
# for byte with the host binary's report in the same namespace:
#   --network container:NAME beside a running container app whose namespace has sample links;
#   docker cp and exec       the static binary copied into that container and run there;
#   --network host           the namespace dockerd runs in;
#   --network none           a namespace of docker's own, the host binary run in it by nsenter;
#   the DaemonSet's settings --user 65534:65534 --cap-drop ALL --read-only
#                            --security-opt no-new-privileges, on the host network.
# The last two are not the README's.
# dockerd is stopped at the end, on a failure too.
#   run_docker.sh ARCHIVE HOST_BINARY STATIC_BINARY
# STATIC_BINARY is the release's amd64 static binary (the one docker cp copies). Needs root,
# Debian's docker.io, skopeo and busybox-static.
set -euo pipefail
archive=$(realpath "$1")
host_binary=$(realpath "$2")
static_binary=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)
[ "$(dirname "$archive")" = "$(dirname "$static_binary")" ] && [ "$(basename "$archive")" = ifreport-oci.tar ] &&
  [ "$(basename "$static_binary")" = "ifreport-$(dpkg --print-architecture)" ] ||
  { echo "run_docker.sh: the README's commands take ifreport-oci.tar and the static binary from one folder"; exit 1; }
release=$(dirname "$archive")
source "$here/../gvisor/sandbox_links.sh"
# The command of README.md that PATTERN finds, as it stands.
readme_command() {
  python3 -B "$here/../docs/doc_commands.py" find "$here/../../../README.md" "$1"
}
# Runs the README's command that PATTERN finds in the release's folder, with NAME and CONTAINER
# the container app.
run_readme() {
  local command
  command=$(readme_command "$1")
  command=${command//NAME/app}
  (cd "$release" && eval "${command//CONTAINER/app}")
}
# Debian's client, whatever else is on the PATH.
docker_client=/usr/bin/docker

work=$(mktemp -d)
namespace=ifreport-docker-$$
socket=$work/docker.sock
docker() { "$docker_client" --host "unix://$socket" "$@"; }
skopeo() { command skopeo "$1" --dest-daemon-host "unix://$socket" "${@:2}"; }
cleanup() {
  if [ -f "$work/docker.pid" ]; then
    docker rm -f app > /dev/null 2>&1 || true
    kill "$(cat "$work/docker.pid")" 2> /dev/null || true
    for _ in $(seq 100); do [ -f "$work/docker.pid" ] || break; sleep 0.1; done
  fi
  # dockerd leaves its network namespaces' bind mounts behind when it is killed.
  grep -o " $work/[^ ]*" /proc/mounts | sort -r | xargs -r -n 1 umount -l 2> /dev/null || true
  ip netns delete "$namespace" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$namespace"
ip netns exec "$namespace" sh -ec "$sandbox_links"
ip netns exec "$namespace" "$host_binary" > "$work/host.txt"

# nsenter, not ip netns exec: that would mount a sysfs of the namespace over /sys and so hide the
# cgroup mounts that dockerd needs.
echo '{}' > "$work/daemon.json"
started=$(date +%s%N)
nsenter --net="/var/run/netns/$namespace" dockerd --config-file "$work/daemon.json" \
  --data-root "$work/data" --exec-root "$work/exec" --pidfile "$work/docker.pid" \
  --host "unix://$socket" --bridge=none --iptables=false --ip6tables=false --storage-driver=vfs \
  > "$work/dockerd.log" 2>&1 &
for _ in $(seq 300); do docker version > /dev/null 2>&1 && break; sleep 0.1; done
docker version > /dev/null 2>&1 || { cat "$work/dockerd.log"; echo "dockerd did not start"; exit 1; }
echo "docker: $(docker version --format 'dockerd {{.Server.Version}}, containerd and runc of Debian 12') started in" \
  "$((($(date +%s%N) - started) / 1000000)) ms"

# The image under the tag that the README gives, the release's version.
load=$(readme_command '^skopeo copy oci-archive:ifreport-oci.tar docker-daemon:')
tag=${load##*docker-daemon:ifreport:}
run_readme '^skopeo copy oci-archive:ifreport-oci.tar docker-daemon:' > /dev/null

# Compares the report in FILE with EXPECTED (a file), for the run named NAME.
compare() {
  local name=$1 report=$2 expected=$3
  cmp -s "$expected" "$report" ||
    { diff "$expected" "$report" || true; echo "image under docker, $name: differs from the host binary"; exit 1; }
  echo "image under docker, $name: the host binary's report, $(wc -l < "$report") lines"
}

# The container beside which the image runs: busybox, asleep, in a namespace of docker's own to
# which the sample links are then added (docker turns IPv6 off in it; the addresses need it).
mkdir -p "$work/app/bin"
cp /bin/busybox "$work/app/bin/busybox"
for applet in sh sleep; do ln -s busybox "$work/app/bin/$applet"; done
tar -C "$work/app" -c . | docker import - ifreport-test-app > /dev/null
docker run -d --name app --network none --sysctl net.ipv6.conf.all.disable_ipv6=0 \
  --sysctl net.ipv6.conf.default.disable_ipv6=0 ifreport-test-app sleep 600 > /dev/null
app_net=/proc/$(docker inspect --format '{{.State.Pid}}' app)/ns/net
nsenter --net="$app_net" sh -ec "$sandbox_links"
nsenter --net="$app_net" "$host_binary" > "$work/app.txt"

run_readme '^docker run --rm --network container:NAME ' > "$work/container.txt"
compare "the README's --network container:NAME" "$work/container.txt" "$work/app.txt"

run_readme '^docker cp ifreport-[a-z0-9]+ CONTAINER:/ifreport && docker exec ' > "$work/exec.txt"
compare "the README's docker cp and exec in app" "$work/exec.txt" "$work/app.txt"

run_readme '^docker run --rm --network host ' > "$work/hostnet.txt"
compare "the README's --network host" "$work/hostnet.txt" "$work/host.txt"

docker run --rm --network host --user 65534:65534 --cap-drop ALL --read-only \
  --security-opt no-new-privileges "ifreport:$tag" > "$work/daemonset.txt"
compare "the DaemonSet's settings" "$work/daemonset.txt" "$work/host.txt"

# --network none: the image's own binary waits, with busybox lent to it, until the host binary
# has been run in its namespace.
mkdir "$work/sync"
docker run --rm --name none --network none -v /bin/busybox:/busybox:ro -v "$work/sync:/sync" \
  --entrypoint /busybox "ifreport:$tag" sh -c 'while [ ! -e /sync/go ]; do /busybox sleep 0.1; done; exec /ifreport' \
  > "$work/none.txt" &
none_run=$!
pid=0
for _ in $(seq 300); do
  pid=$(docker inspect --format '{{.State.Pid}}' none 2> /dev/null || echo 0)
  [ "$pid" -eq 0 ] || break
  sleep 0.1
done
[ "$pid" -ne 0 ] || { echo "the --network none container did not start"; exit 1; }
nsenter --net="/proc/$pid/ns/net" "$host_binary" > "$work/none-host.txt"
touch "$work/sync/go"
wait "$none_run"
compare "--network none" "$work/none.txt" "$work/none-host.txt"
