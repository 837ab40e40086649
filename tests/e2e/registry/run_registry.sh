#!/usr/bin/env bash
# The release's image in a real registry, signed, and pulled only when the release's key vouches
# for it. Debian's docker-registry serves on 127.0.0.1 with its storage in a folder of this run,
# and a web server serves the signatures beside it; packaging/publish_image.sh pushes the image
# and signs it with the release's key. podman and skopeo then run as a host configured with
# deploy/containers/ (the policy requiring the release's key for REGISTRY/ifreport, here with
# every other image rejected, and the lookaside of its signatures):
#   - podman pulls the release's tag into a storage of its own, and its report in a namespace of
#     several link kinds is the host binary's there, byte for byte; it also pulls the amd64
#     platform by its digest, and skopeo copies the tag under the same policy;
#   - refused, each in the client's words for that reason: an unsigned image under another tag
#     of the name; an image signed by another key; the release's tag moved to another manifest
#     (one the release's key signed under another tag, and one that nobody signed), its old
#     signatures left in place.
#   run_registry.sh DIST HOST_BINARY
# DIST is a release folder with its repositories (packaging/release.sh with a key), signed by the
# key IFREPORT_SIGNING_KEY of GNUPGHOME. Needs root, docker-registry, skopeo, podman, umoci and
# python3.
set -euo pipefail
dist=$(realpath "$1")
host_binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../../.." && pwd)
key=${IFREPORT_SIGNING_KEY:?names the key that signed the release}
version=$(sed -nE 's/^project\(ifreport VERSION ([^ )]+).*/\1/p' "$source_tree/CMakeLists.txt")
source "$here/../gvisor/sandbox_links.sh"

work=$(mktemp -d)
registry_pid=""
server_pid=""
namespace=""
cleanup() {
  local pid
  for pid in $registry_pid $server_pid; do
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
  done
  [ -z "$namespace" ] || ip netns delete "$namespace" 2> /dev/null || true
  [ ! -d "$work/other-gnupg" ] || gpgconf --homedir "$work/other-gnupg" --kill all 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Waits for URL to answer, for at most ten seconds.
wait_for() {
  local url=$1 tries=0
  until curl -sf -o /dev/null "$url"; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "nothing answers at $url"; return 1; }
    sleep 0.1
  done
}

registry_port=$(free_port)
registry=127.0.0.1:$registry_port
cat > "$work/registry.yml" << EOF
version: 0.1
log:
  level: error
  accesslog:
    disabled: true
storage:
  filesystem:
    rootdirectory: $work/registry
  delete:
    enabled: true
http:
  addr: $registry
EOF
docker-registry serve "$work/registry.yml" > "$work/registry.log" 2>&1 &
registry_pid=$!
mkdir "$work/signatures"
signatures_port=$(free_port)
python3 -m http.server --bind 127.0.0.1 --directory "$work/signatures" "$signatures_port" \
  > "$work/signatures.log" 2>&1 &
server_pid=$!
wait_for "http://$registry/v2/"
wait_for "http://127.0.0.1:$signatures_port/"
echo "registry: docker-registry $(docker-registry --version | awk '{ print $NF }') at $registry," \
  "signatures served at http://127.0.0.1:$signatures_port/"

# Every client of this run speaks plain HTTP to the loopback registry, and reads nothing of this
# machine's own container configuration.
mkdir -p "$work/home/.config/containers/registries.d"
export HOME=$work/home
cat > "$HOME/.config/containers/registries.conf" << EOF
[[registry]]
location = "$registry"
insecure = true
EOF

# Runs a command and sets elapsed to its wall time in seconds; returns the command's status.
timed() {
  local start status=0
  start=$(date +%s%N)
  "$@" || status=$?
  elapsed=$(python3 -c "print(f'{($(date +%s%N) - $start) / 1e9:.1f}')")
  return "$status"
}

release=$registry/ifreport:$version
timed "$source_tree/packaging/publish_image.sh" "$dist" "$release" "$work/signatures" > "$work/publish.log"
cat "$work/publish.log"
echo "published $release in $elapsed s: $(grep -c '^signature: ' "$work/publish.log") signatures"

# Small images of their own, each with one file, pushed without a signature.
umoci init --layout "$work/small"
small_image() {
  local name=$1
  umoci new --image "$work/small:$name"
  umoci unpack --image "$work/small:$name" "$work/bundle-$name" > /dev/null
  echo "$name" > "$work/bundle-$name/rootfs/note"
  umoci repack --image "$work/small:$name" "$work/bundle-$name" > /dev/null
  umoci config --image "$work/small:$name" --architecture amd64 --os linux \
    --config.entrypoint /note
  skopeo copy --quiet --insecure-policy "oci:$work/small:$name" "docker://$registry/ifreport:$name"
}
# A release folder of a small image, to be published as packaging/publish_image.sh does.
small_release() {
  local name=$1
  mkdir "$work/release-$name"
  skopeo copy --quiet --insecure-policy "oci:$work/small:$name" "oci:$work/layout-$name:$name"
  tar -C "$work/layout-$name" -cf "$work/release-$name/ifreport-oci.tar" .
  (cd "$work/release-$name" && sha256sum ifreport-oci.tar > SHA256SUMS)
}

# The host: deploy/containers/ with its two words replaced, the release's key where the policy
# looks for it, and every image that the policy does not name rejected.
keyring=/etc/pki/containers/ifreport-archive-keyring.gpg
python3 - "$source_tree/deploy/containers/policy.json" "$registry" "$keyring" \
  "$dist/repositories/ifreport-archive-keyring.gpg" "$work/keyring.gpg" \
  > "$HOME/.config/containers/policy.json" << 'POLICY'
import json
import sys

path, registry, shipped_key, key, key_here = sys.argv[1:]
with open(path) as f:
    policy = json.load(f)
docker = policy["transports"]["docker"]
requirement = docker.pop("REGISTRY/ifreport")
if [r["keyPath"] for r in requirement] != [shipped_key]:
    sys.exit(f"{path}: the requirement is not the key at {shipped_key}: {requirement}")
with open(key, "rb") as source, open(key_here, "wb") as copy:
    copy.write(source.read())
for r in requirement:
    r["keyPath"] = key_here
docker[f"{registry}/ifreport"] = requirement
policy["default"] = [{"type": "reject"}]
json.dump(policy, sys.stdout, indent=2)
POLICY
sed -e "s|REGISTRY|$registry|" -e "s|SIGNATURES_URL|http://127.0.0.1:$signatures_port|" \
  "$source_tree/deploy/containers/registries.d/ifreport.yaml" \
  > "$HOME/.config/containers/registries.d/ifreport.yaml"

podman() {
  command podman --root "$work/storage" --runroot "$work/run" --storage-driver vfs \
    --cgroup-manager=cgroupfs "$@"
}

# Accepted: the release's tag, pulled and run, its amd64 platform by digest, and a copy.
index=$(sed -n 's/^pushed .* at \(sha256:[0-9a-f]*\), .*/\1/p' "$work/publish.log")
amd64=$(skopeo inspect --raw "docker://$release" |
  python3 -c 'import json, sys
print(next(m["digest"] for m in json.load(sys.stdin)["manifests"]
           if m["platform"]["architecture"] == "amd64"))')
timed podman pull --quiet "$release" > /dev/null
echo "pulled $release ($index) in $elapsed s"
timed podman pull --quiet "$registry/ifreport@$amd64" > /dev/null
echo "pulled $registry/ifreport@$amd64 (amd64) in $elapsed s"
timed skopeo copy --quiet "docker://$release" "dir:$work/copied"
echo "skopeo copied $release in $elapsed s"

namespace=ifreport-registry-$$
ip netns add "$namespace"
ip netns exec "$namespace" sh -ec "$sandbox_links"
ip netns exec "$namespace" "$host_binary" > "$work/host.txt"
# As in the image test: cgroup v2 alone, no cgroups for the container and limits below the hard
# limits, which this machine needs and users' machines do not.
unshare -m bash -s "$work" "$namespace" "$release" << 'RUN'
set -euo pipefail
work=$1
namespace=$2
release=$3
if mountpoint -q /sys/fs/cgroup; then
  umount -R /sys/fs/cgroup 2> /dev/null || umount -l /sys/fs/cgroup
fi
mount -t cgroup2 none /sys/fs/cgroup
command podman --root "$work/storage" --runroot "$work/run" --storage-driver vfs \
  --cgroup-manager=cgroupfs run --rm --pull never --cgroups=disabled \
  --ulimit nofile=1024:1024 --ulimit nproc=1024:1024 \
  --network "ns:/var/run/netns/$namespace" "$release" > "$work/pulled.txt"
RUN
ip netns delete "$namespace"
namespace=""
cmp "$work/host.txt" "$work/pulled.txt" ||
  { diff "$work/host.txt" "$work/pulled.txt"; echo "the pulled image's report differs from the host binary's"; exit 1; }
echo "the pulled image's report is the host binary's, $(wc -l < "$work/host.txt") lines"

# A pull that must fail, in the client's words matching PATTERN.
expect_refused() {
  local name=$1 pattern=$2 status=0
  shift 2
  timed "$@" > "$work/$name.log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    cat "$work/$name.log"
    echo "refusal case $name: accepted"
    exit 1
  fi
  grep -qE -- "$pattern" "$work/$name.log" ||
    { cat "$work/$name.log"; echo "refusal case $name: refused for another reason"; exit 1; }
  echo "refusal case $name: refused in $elapsed s: $(grep -m 1 -oE -- "$pattern.*" "$work/$name.log" | sed 's/"$//' | cut -c 1-200)"
}

small_image unsigned
expect_refused unsigned "A signature was required, but no signature exists" \
  podman pull --quiet "$registry/ifreport:unsigned"
# Under any other name, nothing is accepted.
skopeo copy --quiet --insecure-policy "docker://$registry/ifreport:unsigned" \
  "docker://$registry/elsewhere:unsigned"
expect_refused elsewhere "Running image docker://$registry/elsewhere:unsigned is rejected by policy" \
  podman pull --quiet "$registry/elsewhere:unsigned"

# Another key, with a lookaside of its own on the same server.
mkdir -m 0700 "$work/other-gnupg"
gpg --homedir "$work/other-gnupg" --batch --quiet --passphrase '' \
  --quick-gen-key "not the release key" rsa3072 sign never 2> /dev/null
other_key=$(gpg --homedir "$work/other-gnupg" --batch --with-colons --list-secret-keys 2> /dev/null |
  sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1)
# The publisher signs the release only with the key that its repositories publish.
if GNUPGHOME=$work/other-gnupg IFREPORT_SIGNING_KEY=$other_key \
  "$source_tree/packaging/publish_image.sh" "$dist" "$registry/ifreport:other-key" \
  "$work/signatures" > "$work/publish-refused.log" 2>&1; then
  echo "the release was published with a key that its repositories do not publish"; exit 1
fi
grep -q "^$other_key is not the key of .*/ifreport-archive-keyring.gpg\$" "$work/publish-refused.log" ||
  { cat "$work/publish-refused.log"; echo "publishing with another key failed for another reason"; exit 1; }
echo "refused to publish: $(cat "$work/publish-refused.log")"
small_image other-key
small_release other-key
GNUPGHOME=$work/other-gnupg IFREPORT_SIGNING_KEY=$other_key \
  "$source_tree/packaging/publish_image.sh" "$work/release-other-key" \
  "$registry/ifreport:other-key" "$work/signatures" > "$work/publish-other-key.log" 2>&1 ||
  { cat "$work/publish-other-key.log"; exit 1; }
# gpgme's status for the signature: no public key (GPG_ERR_NO_PUBKEY), for the other key.
other_key_words="Invalid GPG signature: .*Fingerprint:.?\"$other_key.?\", Status:gpgme.Error\{err:0x9\}"
expect_refused other-key "$other_key_words" podman pull --quiet "$registry/ifreport:other-key"
expect_refused other-key-copy "$other_key_words" \
  skopeo copy --quiet "docker://$registry/ifreport:other-key" "dir:$work/copied-other-key"

# The release's tag moved: to an image that the release's key signed under another tag, and to
# one that nobody signed. The release's own signatures stay where they are.
small_image earlier
small_release earlier
"$source_tree/packaging/publish_image.sh" "$work/release-earlier" "$registry/ifreport:earlier" \
  "$work/signatures" > /dev/null
podman pull --quiet "$registry/ifreport:earlier" > /dev/null ||
  { echo "the image that the release's key signed as ifreport:earlier is refused under that tag"; exit 1; }
move_tag() {
  skopeo copy --quiet --insecure-policy --remove-signatures "docker://$registry/ifreport:$1" \
    "docker://$release"
}
move_tag earlier
expect_refused moved-signed "Signature for identity .* is not accepted" \
  podman pull --quiet "$release"
move_tag unsigned
expect_refused moved-unsigned "A signature was required, but no signature exists" \
  podman pull --quiet "$release"
expect_refused moved-unsigned-copy "A signature was required, but no signature exists" \
  skopeo copy --quiet "docker://$release" "dir:$work/copied-moved"
[ -n "$(ls "$work/signatures/ifreport@${index/:/=}"/signature-* 2> /dev/null)" ] ||
  { echo "the release's signatures are gone"; exit 1; }
echo "registry: 3 pulls and a copy accepted; 7 pulls and copies and a publication refused, each for its reason"
