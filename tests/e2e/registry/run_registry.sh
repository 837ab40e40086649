#!/usr/bin/env bash
# The release's image in a real registry, signed both ways, and pulled only when the release's
# keys vouch for it. Debian's docker-registry serves on 127.0.0.1 with its storage in a folder of
# this run, and a web server serves the GPG signatures beside it; packaging/publish_image.sh
# pushes the image and signs it with the release's GPG key and its Sigstore key, and attests its
# SBOMs and provenance. Two hosts then pull it, configured with deploy/containers/ (here with
# every other image rejected):
#   - this machine's podman 4 and skopeo, under the GPG policy (policy.json): podman pulls the
#     release's tag, and its report in a namespace of several link kinds is the host binary's
#     there, byte for byte; it also pulls the amd64 platform by its digest, and skopeo copies the
#     tag;
#   - podman 5 of the containers root (Debian 13, run inside it), under the Sigstore policy
#     (policy.sigstore.json): it pulls the tag and every platform by --platform, and its amd64
#     report is the host binary's too; cosign, of the same root, verifies the tag's and each
#     platform's signature with the claim tag=TAG, and gives back each SBOM and the provenance
#     from their attestations.
# Refused, each in the client's words for that reason: an unsigned image under another tag of the
# name; an image signed by other keys; one with GPG signatures alone, under the Sigstore policy; the release's tag moved to another manifest (one the
# release's keys signed under another tag, and one that nobody signed), its old signatures left
# in place; an attestation signed by another key; an attestation of another predicate type; and
# publishing with keys that the repositories do not publish.
#   run_registry.sh DIST HOST_BINARY
# DIST is a release folder with its repositories (packaging/release.sh with both keys), signed by
# the key IFREPORT_SIGNING_KEY of GNUPGHOME and the Sigstore key IFREPORT_COSIGN_KEY, whose
# password is COSIGN_PASSWORD. Needs root, mmdebstrap, docker-registry, skopeo, podman, umoci and
# python3.
set -euo pipefail
dist=$(realpath "$1")
host_binary=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../../.." && pwd)
key=${IFREPORT_SIGNING_KEY:?names the key that signed the release}
cosign_key=$(realpath "${IFREPORT_COSIGN_KEY:?names the Sigstore key that signed the release}")
: "${COSIGN_PASSWORD?holds the password of the Sigstore key}"
export IFREPORT_COSIGN_KEY=$cosign_key COSIGN_PASSWORD
# The image's tag is the version in SemVer's form, which a tag can hold.
version=$("$source_tree/packaging/version.sh" semver)
source "$here/../gvisor/sandbox_links.sh"
source "$source_tree/packaging/environment/targets.sh"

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

# The containers root, made once for every cosign and podman 5 of this run.
IFREPORT_CONTAINERS_ROOT=$("$source_tree/packaging/environment/containers_tool.sh" --root)
export IFREPORT_CONTAINERS_ROOT
containers_root=$IFREPORT_CONTAINERS_ROOT
echo "containers root $(basename "$containers_root"):" \
  "$(awk '$1 ~ /^(podman|skopeo|cosign)$/ { printf "%s%s %s", sep, $1, $3; sep = ", " }' "$containers_root/packages")"
cosign() {
  "$source_tree/packaging/environment/containers_tool.sh" --bind "$work" --bind "$dist" \
    --bind "$(dirname "$cosign_key")" cosign "$@"
}
cosign_check() {
  cosign "$1" --insecure-ignore-tlog --allow-http-registry "${@:2}"
}
podman5() {
  "$here/in_containers_root.sh" "$containers_root" "$work" home-sigstore podman \
    --root "$work/storage-sigstore" --runroot "$work/run-sigstore" --storage-driver vfs \
    --cgroup-manager=cgroupfs "$@"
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

# The seconds since START (date +%s%N), to a tenth.
seconds_since() {
  python3 -c "print(f'{($(date +%s%N) - $1) / 1e9:.1f}')"
}
# Runs a command and sets elapsed to its wall time in seconds; returns the command's status.
timed() {
  local start status=0
  start=$(date +%s%N)
  "$@" || status=$?
  elapsed=$(seconds_since "$start")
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
# A release folder of a small image, to be published as packaging/publish_image.sh does, with
# the SBOM and provenance that it attests.
small_release() {
  local name=$1
  mkdir "$work/release-$name"
  skopeo copy --quiet --insecure-policy "oci:$work/small:$name" "oci:$work/layout-$name:$name"
  tar -C "$work/layout-$name" -cf "$work/release-$name/ifreport-oci.tar" .
  printf '{"bomFormat": "CycloneDX", "specVersion": "1.6", "version": 1, "metadata": {"component": {"type": "container", "name": "%s"}}}\n' \
    "$name" > "$work/release-$name/ifreport-oci.cdx.json"
  printf '{"_type": "https://in-toto.io/Statement/v1", "subject": [], "predicateType": "https://slsa.dev/provenance/v1", "predicate": {"buildDefinition": {"buildType": "urn:ifreport:test:%s"}, "runDetails": {"builder": {"id": "urn:ifreport:test"}, "metadata": {}}}}\n' \
    "$name" > "$work/release-$name/ifreport-0.0.0.provenance.json"
  (cd "$work/release-$name" && sha256sum ifreport-oci.tar ifreport-oci.cdx.json ifreport-0.0.0.provenance.json > SHA256SUMS)
}

# The hosts: deploy/containers/ with its two words replaced, the release's key where the policy
# looks for it, and every image that the policy does not name rejected. The GPG host is HOME's,
# the Sigstore host's HOME is home-sigstore.
# Writes HOME_FOLDER's policy from POLICY, whose requirement for REGISTRY/ifreport must name the
# key at SHIPPED_KEY, here KEY.
host_policy() {
  local policy=$1 shipped_key=$2 key=$3 home=$4
  mkdir -p "$home/.config/containers/registries.d"
  python3 - "$policy" "$registry" "$shipped_key" "$key" "$home/$(basename "$shipped_key")" \
    > "$home/.config/containers/policy.json" << 'POLICY'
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
    > "$home/.config/containers/registries.d/ifreport.yaml"
  [ "$home" = "$HOME" ] || cp "$HOME/.config/containers/registries.conf" "$home/.config/containers/"
}
host_policy "$source_tree/deploy/containers/policy.json" \
  /etc/pki/containers/ifreport-archive-keyring.gpg "$dist/repositories/ifreport-archive-keyring.gpg" "$HOME"
host_policy "$source_tree/deploy/containers/policy.sigstore.json" \
  /etc/pki/containers/ifreport-cosign.pub "$dist/repositories/ifreport-cosign.pub" "$work/home-sigstore"
release_public_key=$work/home-sigstore/ifreport-cosign.pub

podman() {
  command podman --root "$work/storage" --runroot "$work/run" --storage-driver vfs \
    --cgroup-manager=cgroupfs "$@"
}

# Accepted: the release's tag, pulled and run, its amd64 platform by digest, and a copy.
index=$(sed -n 's/^pushed .* at \(sha256:[0-9a-f]*\), .*/\1/p' "$work/publish.log")
skopeo inspect --raw "docker://$release" | index_platforms > "$work/platforms"
amd64=$(awk '$2 == "linux/amd64" { print $1 }' "$work/platforms")
[ -n "$amd64" ] || { echo "the registry's index of $release has no linux/amd64 manifest"; exit 1; }
timed podman pull --quiet "$release" > /dev/null
echo "pulled $release ($index) in $elapsed s"
timed podman pull --quiet "$registry/ifreport@$amd64" > /dev/null
echo "pulled $registry/ifreport@$amd64 (amd64) in $elapsed s"
timed skopeo copy --quiet "docker://$release" "dir:$work/copied"
echo "skopeo copied $release in $elapsed s"

# The Sigstore host, podman 5: the tag, then every platform by --platform, each resolved to its
# own manifest of the index.
timed podman5 pull --quiet "$release" > /dev/null
echo "podman 5 pulled $release in $elapsed s"
start=$(date +%s%N)
while read -r digest platform; do
  id=$(podman5 pull --quiet --platform "$platform" "$release")
  podman5 image inspect --format '{{range .RepoDigests}}{{println .}}{{end}}' "$id" |
    grep -x "$registry/ifreport@$digest" > /dev/null ||
    { echo "podman 5 pulled another manifest for $platform than its own, $digest"; exit 1; }
  [ "$platform" != linux/amd64 ] || amd64_id=$id
done < "$work/platforms"
echo "podman 5 pulled all $(wc -l < "$work/platforms") platforms by --platform, each its own" \
  "manifest, in $(seconds_since "$start") s:" \
  "$(cut -d ' ' -f 2 "$work/platforms" | paste -s -d ' ')"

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
podman5 run --rm --pull never --cgroups=disabled --ulimit nofile=1024:1024 \
  --ulimit nproc=1024:1024 --network "ns:/run/netns/$namespace" "$amd64_id" > "$work/pulled-sigstore.txt"
ip netns delete "$namespace"
namespace=""
for pulled in pulled pulled-sigstore; do
  cmp "$work/host.txt" "$work/$pulled.txt" ||
    { diff "$work/host.txt" "$work/$pulled.txt"; echo "the image's report ($pulled) differs from the host binary's"; exit 1; }
done
echo "the pulled image's report is the host binary's, $(wc -l < "$work/host.txt") lines, under podman 4 and podman 5"

# cosign, as the README gives it: the signature of the tag and of each platform, with the claim
# tag=TAG; the SBOMs and the provenance from their attestations, each the release's own.
# cosign verify of REF, whose signature must be of DIGEST under the release's tag and claim it;
# prints what check_cosign.py found.
signed_as_release() {
  local ref=$1 digest=$2
  cosign_check verify --key "$release_public_key" -a "tag=$version" "$ref" \
    > "$work/verify.json" 2> "$work/verify.log" || { cat "$work/verify.log" >&2; return 1; }
  python3 "$here/check_cosign.py" claims "$work/verify.json" "$digest" "$release" "$version"
}
# cosign verify-attestation of TYPE on the manifest DIGEST, whose one statement of PREDICATE_TYPE
# must hold EXPECTED (and PART, as check_cosign.py takes them); prints what it found.
attested() {
  local type=$1 digest=$2
  shift 2
  cosign_check verify-attestation --key "$release_public_key" --type "$type" \
    "$registry/ifreport@$digest" > "$work/attested.json" 2> "$work/verify.log" ||
    { cat "$work/verify.log" >&2; return 1; }
  python3 "$here/check_cosign.py" attestation "$work/attested.json" "$digest" "$@"
}
timed signed_as_release "$release" "$index" > "$work/claims.txt"
echo "cosign verify $release in $elapsed s: $(cat "$work/claims.txt")"
provenance=ifreport-$("$source_tree/packaging/version.sh").provenance.json
start=$(date +%s%N)
checked=0
while read -r digest platform; do
  sbom=ifreport-oci.cdx.json
  if [ "$digest" != "$index" ]; then
    arch=$(platform_arch "$platform") ||
      { echo "no architecture of the release has the platform $platform"; exit 1; }
    sbom=ifreport-$arch.cdx.json
    signed_as_release "$registry/ifreport@$digest" "$digest" > /dev/null
  fi
  sbom_found=$(attested cyclonedx "$digest" https://cyclonedx.org/bom "$dist/$sbom")
  provenance_found=$(attested slsaprovenance1 "$digest" https://slsa.dev/provenance/v1 \
    "$dist/$provenance" predicate)
  [ "$platform" != linux/amd64 ] && [ "$digest" != "$index" ] ||
    echo "cosign verify-attestation ${platform:-index}: $sbom_found; $provenance_found"
  checked=$((checked + 1))
done < <(echo "$index"; cat "$work/platforms")
echo "cosign verified the signature, the SBOM and the provenance of the index and of all" \
  "$((checked - 1)) platforms in $(seconds_since "$start") s"

# A pull or check that must fail, in the client's words matching PATTERN; counted.
refusals=0
refused() {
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
  refusals=$((refusals + 1))
}
# Runs a command whose output is of no interest unless it fails.
quietly() {
  "$@" > "$work/quietly.log" 2>&1 || { cat "$work/quietly.log"; echo "failed: $*"; return 1; }
}

small_image unsigned
refused unsigned "A signature was required, but no signature exists" \
  podman pull --quiet "$registry/ifreport:unsigned"
refused unsigned-sigstore "A signature was required, but no signature exists" \
  podman5 pull --quiet "$registry/ifreport:unsigned"
refused unsigned-cosign "no signatures found" \
  cosign_check verify --key "$release_public_key" -a tag=unsigned "$registry/ifreport:unsigned"
# Under any other name, nothing is accepted.
skopeo copy --quiet --insecure-policy "docker://$registry/ifreport:unsigned" \
  "docker://$registry/elsewhere:unsigned"
refused elsewhere "Running image docker://$registry/elsewhere:unsigned is rejected by policy" \
  podman pull --quiet "$registry/elsewhere:unsigned"

# Other keys, GPG with a lookaside of its own on the same server, and Sigstore.
mkdir -m 0700 "$work/other-gnupg"
gpg --homedir "$work/other-gnupg" --batch --quiet --passphrase '' \
  --quick-gen-key "not the release key" rsa3072 sign never 2> /dev/null
other_key=$(gpg --homedir "$work/other-gnupg" --batch --with-colons --list-secret-keys 2> /dev/null |
  sed -n 's/^fpr:*\([0-9A-F]*\):$/\1/p' | head -n 1)
mkdir -m 0700 "$work/other-cosign"
other_password=not-the-release-password
COSIGN_PASSWORD=$other_password quietly "$source_tree/packaging/environment/containers_tool.sh" \
  --bind "$work" sh -ec 'cd "$0" && cosign generate-key-pair' "$work/other-cosign"
other_cosign_key=$work/other-cosign/cosign.key
# The publisher signs the release only with the keys that its repositories publish.
publish_refused() {
  local name=$1 words=$2
  shift 2
  if env "$@" "$source_tree/packaging/publish_image.sh" "$dist" "$registry/ifreport:$name" \
    "$work/signatures" > "$work/publish-$name.log" 2>&1; then
    echo "the release was published with a key that its repositories do not publish ($name)"; exit 1
  fi
  grep -qx -- "$words" "$work/publish-$name.log" ||
    { cat "$work/publish-$name.log"; echo "publishing with another key failed for another reason"; exit 1; }
  echo "refused to publish: $(cat "$work/publish-$name.log")"
  refusals=$((refusals + 1))
}
publish_refused other-key "$other_key is not the key of .*/ifreport-archive-keyring.gpg" \
  GNUPGHOME="$work/other-gnupg" IFREPORT_SIGNING_KEY="$other_key"
publish_refused other-sigstore-key "$other_cosign_key is not the key of .*/ifreport-cosign.pub" \
  IFREPORT_COSIGN_KEY="$other_cosign_key" COSIGN_PASSWORD="$other_password"
small_image other-key
small_release other-key
GNUPGHOME=$work/other-gnupg IFREPORT_SIGNING_KEY=$other_key IFREPORT_COSIGN_KEY=$other_cosign_key \
  COSIGN_PASSWORD=$other_password "$source_tree/packaging/publish_image.sh" "$work/release-other-key" \
  "$registry/ifreport:other-key" "$work/signatures" > "$work/publish-other-key.log" 2>&1 ||
  { cat "$work/publish-other-key.log"; exit 1; }
# gpgme's status for the signature: no public key (GPG_ERR_NO_PUBKEY), for the other key.
other_key_words="Invalid GPG signature: .*Fingerprint:.?\"$other_key.?\", Status:gpgme.Error\{err:0x9\}"
refused other-key "$other_key_words" podman pull --quiet "$registry/ifreport:other-key"
refused other-key-copy "$other_key_words" \
  skopeo copy --quiet "docker://$registry/ifreport:other-key" "dir:$work/copied-other-key"
refused other-key-sigstore "cryptographic signature verification failed" \
  podman5 pull --quiet "$registry/ifreport:other-key"
refused other-key-cosign "no matching signatures: .*invalid signature" \
  cosign_check verify --key "$release_public_key" -a tag=other-key "$registry/ifreport:other-key"

# Published without the Sigstore key: GPG signatures alone, which the Sigstore host does not take.
small_image gpg-only
small_release gpg-only
env -u IFREPORT_COSIGN_KEY "$source_tree/packaging/publish_image.sh" "$work/release-gpg-only" \
  "$registry/ifreport:gpg-only" "$work/signatures" > "$work/publish-gpg-only.log"
grep -qx "made no Sigstore signature: IFREPORT_COSIGN_KEY names no key" "$work/publish-gpg-only.log" ||
  { cat "$work/publish-gpg-only.log"; echo "publishing without the Sigstore key did not say so"; exit 1; }
podman pull --quiet "$registry/ifreport:gpg-only" > /dev/null ||
  { echo "the image that the release's GPG key signed as ifreport:gpg-only is refused"; exit 1; }
refused gpg-only-sigstore "A signature was required, but no signature exists" \
  podman5 pull --quiet "$registry/ifreport:gpg-only"

# An image that the release's keys signed, whose attestations another key signed; and one whose
# only attestation, signed by the release's key, is of another predicate type.
small_image attested-elsewhere
small_release attested-elsewhere
"$source_tree/packaging/publish_image.sh" "$work/release-attested-elsewhere" \
  "$registry/ifreport:attested-elsewhere" "$work/signatures" > /dev/null
python3 -c 'import json, sys; json.dump(json.load(open(sys.argv[1]))["predicate"], sys.stdout)' \
  "$work/release-attested-elsewhere/ifreport-0.0.0.provenance.json" > "$work/attested-elsewhere.provenance.json"
for type in cyclonedx slsaprovenance1; do
  predicate=$work/release-attested-elsewhere/ifreport-oci.cdx.json
  [ "$type" = cyclonedx ] || predicate=$work/attested-elsewhere.provenance.json
  COSIGN_PASSWORD=$other_password quietly cosign attest --key "$other_cosign_key" \
    --tlog-upload=false --yes --replace --allow-http-registry --type "$type" \
    --predicate "$predicate" "$registry/ifreport:attested-elsewhere"
done
cosign_check verify --key "$release_public_key" -a tag=attested-elsewhere \
  "$registry/ifreport:attested-elsewhere" > /dev/null 2>&1 ||
  { echo "the image that the release's key signed as ifreport:attested-elsewhere is refused"; exit 1; }
refused attested-elsewhere "no matching attestations: accepted signatures do not match threshold, Found: 0, Expected 1" \
  cosign_check verify-attestation --key "$release_public_key" --type cyclonedx \
  "$registry/ifreport:attested-elsewhere"
small_image other-type
echo '{"note": "not a bill of materials"}' > "$work/other-type.json"
quietly cosign sign --key "$cosign_key" --tlog-upload=false --yes --allow-http-registry \
  -a tag=other-type "$registry/ifreport:other-type"
quietly cosign attest --key "$cosign_key" --tlog-upload=false --yes --allow-http-registry \
  --type custom --predicate "$work/other-type.json" "$registry/ifreport:other-type"
cosign_check verify-attestation --key "$release_public_key" --type custom \
  "$registry/ifreport:other-type" > /dev/null 2>&1 ||
  { echo "the release key's attestation of ifreport:other-type is refused as what it is"; exit 1; }
refused other-type "none of the attestations matched the predicate type: cyclonedx" \
  cosign_check verify-attestation --key "$release_public_key" --type cyclonedx \
  "$registry/ifreport:other-type"

# The release's tag moved: to an image that the release's keys signed under another tag, and to
# one that nobody signed. The release's own signatures stay where they are. A key-based cosign
# check binds no tag; the claim tag=TAG does.
small_image earlier
small_release earlier
"$source_tree/packaging/publish_image.sh" "$work/release-earlier" "$registry/ifreport:earlier" \
  "$work/signatures" > /dev/null
podman pull --quiet "$registry/ifreport:earlier" > /dev/null ||
  { echo "the image that the release's key signed as ifreport:earlier is refused under that tag"; exit 1; }
podman5 pull --quiet "$registry/ifreport:earlier" > /dev/null ||
  { echo "the image that the release's Sigstore key signed as ifreport:earlier is refused under that tag"; exit 1; }
move_tag() {
  skopeo copy --quiet --insecure-policy --remove-signatures "docker://$registry/ifreport:$1" \
    "docker://$release"
}
move_tag earlier
refused moved-signed "Signature for identity .* is not accepted" \
  podman pull --quiet "$release"
refused moved-signed-sigstore "Signature for identity .* is not accepted" \
  podman5 pull --quiet "$release"
refused moved-signed-cosign "no matching signatures: missing or incorrect annotation" \
  cosign_check verify --key "$release_public_key" -a "tag=$version" "$release"
cosign_check verify --key "$release_public_key" "$release" > /dev/null 2>&1 ||
  { echo "cosign verify without the tag's claim refuses the moved tag: the claim is not what is checked"; exit 1; }
echo "cosign verify without -a tag=$version accepts the moved tag, as a key binds no tag"
move_tag unsigned
refused moved-unsigned "A signature was required, but no signature exists" \
  podman pull --quiet "$release"
refused moved-unsigned-copy "A signature was required, but no signature exists" \
  skopeo copy --quiet "docker://$release" "dir:$work/copied-moved"
refused moved-unsigned-sigstore "A signature was required, but no signature exists" \
  podman5 pull --quiet "$release"
[ -n "$(ls "$work/signatures/ifreport@${index/:/=}"/signature-* 2> /dev/null)" ] ||
  { echo "the release's signatures are gone"; exit 1; }
echo "registry: 3 pulls and a copy (podman 4, skopeo), $(($(wc -l < "$work/platforms") + 2)) pulls" \
  "(podman 5) and $((3 * checked)) cosign checks accepted; $refusals pulls, copies," \
  "checks and publications refused, each for its reason"
