#!/usr/bin/env bash
# Pushes the release's image, every platform of its index, to a registry and signs it with the
# release's keys, in both forms that hosts check:
#   - GPG simple signatures, written into the folder SIGNATURES in the layout of a containers
#     lookaside signature store (SIGNATURES/PATH@sha256=DIGEST/signature-N), which the publisher
#     serves beside the repositories; podman 4 and other hosts without Sigstore need them;
#   - with IFREPORT_COSIGN_KEY, Sigstore signatures in the registry beside the image (its
#     sha256-DIGEST.sig tags), signed by cosign with the claim tag=TAG, and signed in-toto
#     attestations (sha256-DIGEST.att): on each platform's manifest, its static binary's SBOM
#     (ifreport-ARCH.cdx.json) and the build's provenance (ifreport-VERSION.provenance.json); on
#     the index, the image's SBOM (ifreport-oci.cdx.json) and the provenance.
# The index is signed under REGISTRY/NAME:TAG, and so is each platform's manifest, since a client
# resolves the tag to its platform and may then pull that manifest by digest. Hosts accept only
# what a key signed under that name with deploy/containers/ (policy.json for the GPG signatures,
# policy.sigstore.json for the Sigstore ones, registries.d/ifreport.yaml for where both are).
#
# usage: IFREPORT_SIGNING_KEY=KEYID [IFREPORT_COSIGN_KEY=FILE] packaging/publish_image.sh DIST REGISTRY/NAME:TAG SIGNATURES
# DIST is a release folder (packaging/release.sh); its ifreport-oci.tar, and the SBOMs and
# provenance that are attested, must be the ones that its SHA256SUMS lists. KEYID is a key of the
# caller's GnuPG home, the one whose public key the repositories publish
# (ifreport-archive-keyring.gpg). FILE is the release's Sigstore key pair's private key (cosign's
# format, ECDSA P-256), its password in COSIGN_PASSWORD as cosign takes it, and the one whose
# public key the repositories publish (ifreport-cosign.pub). Needs skopeo, and gpg for the key;
# cosign runs in the containers root of packaging/environment/containers_tool.sh (needs root and
# mmdebstrap). The registry's address and TLS settings are the caller's registries.conf
# (containers-registries.conf(5); for one served over plain HTTP, an entry with insecure = true),
# and cosign's credentials DOCKER_CONFIG's.
# Prints the index's digest, the signatures it wrote and what it signed and attested in the
# registry, with the cosign that did. Signatures already in SIGNATURES for the same manifests are
# kept, and a new one is added beside them; so are Sigstore signatures, while each attestation
# replaces the one of its type.
set -euo pipefail
[ $# -eq 3 ] || { sed -n 's/^# usage: //p' "$0" >&2; exit 2; }
dist=$(realpath "$1")
destination=$2
signatures=$3
key=${IFREPORT_SIGNING_KEY:?names the release key, a key of the caller\'s GnuPG home}
case "$destination" in
  */*:*) ;;
  *) echo "the destination is REGISTRY/NAME:TAG, not $destination" >&2; exit 2 ;;
esac
name=${destination%:*}
case "$name" in *@*) echo "the destination is a tag, not a digest: $destination" >&2; exit 2 ;; esac

tag=${destination##*:}
cosign_key=${IFREPORT_COSIGN_KEY:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/environment/targets.sh"

# Fails unless DIST/FILE is what SHA256SUMS lists.
check_listed() {
  local file=$1 listed
  listed=$(awk -v file="$file" '$2 == file || $2 == "*" file { print $1 }' "$dist/SHA256SUMS")
  [ -n "$listed" ] || { echo "$dist/SHA256SUMS does not list $file" >&2; exit 1; }
  [ "$(sha256sum < "$dist/$file" | cut -d ' ' -f 1)" = "$listed" ] ||
    { echo "$dist/$file is not the $file that $dist/SHA256SUMS lists" >&2; exit 1; }
}
archive=$dist/ifreport-oci.tar
check_listed ifreport-oci.tar

# Hosts verify with the key that the repositories publish; a signature by any other would only
# be refused on every host.
keyring=$dist/repositories/ifreport-archive-keyring.gpg
if [ -e "$keyring" ]; then
  fingerprint=$(gpg --batch --with-colons --list-keys "$key" 2> /dev/null |
    awk -F : '$1 == "fpr" { print $10; exit }')
  gpg --batch --with-colons --show-keys "$keyring" 2> /dev/null |
    awk -F : -v fpr="$fingerprint" '$1 == "fpr" && $10 == fpr { found = 1 } END { exit !found }' ||
    { echo "$key is not the key of $keyring" >&2; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The index, then each platform's manifest with its platform (an archive of one image has none).
index=$(tar -xOf "$archive" ./index.json |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["manifests"][0]["digest"])')
{
  echo "$index"
  tar -xOf "$archive" "./blobs/${index/://}" | index_platforms
} > "$work/manifests"

cosign() {
  "$here/environment/containers_tool.sh" --bind "$dist" --bind "$work" \
    --bind "$(dirname "$cosign_key")" cosign "$@"
}
if [ -n "$cosign_key" ]; then
  [ -f "$cosign_key" ] || { echo "IFREPORT_COSIGN_KEY: $cosign_key is not a file" >&2; exit 1; }
  cosign_key=$(realpath "$cosign_key")
  : "${COSIGN_PASSWORD?holds the password of $cosign_key, as cosign takes it}"
  IFREPORT_CONTAINERS_ROOT=$("$here/environment/containers_tool.sh" --root)
  export IFREPORT_CONTAINERS_ROOT
  cosign public-key --key "$cosign_key" > "$work/cosign.pub" 2> "$work/cosign.log" ||
    { cat "$work/cosign.log" >&2; echo "cannot read the Sigstore key $cosign_key" >&2; exit 1; }
  published=$dist/repositories/ifreport-cosign.pub
  if [ -e "$published" ]; then
    cmp -s "$work/cosign.pub" "$published" ||
      { echo "$cosign_key is not the key of $published" >&2; exit 1; }
  fi

  # cosign reads no registries.conf: a registry that it says is insecure is one for cosign too.
  registry_flags=$(python3 - "${name%%/*}" << 'INSECURE'
import os
import sys
import tomllib

registry = sys.argv[1]
user = os.path.expanduser("~/.config/containers/registries.conf")
path = user if os.path.exists(user) else "/etc/containers/registries.conf"
try:
    with open(path, "rb") as f:
        entries = tomllib.load(f).get("registry", [])
except FileNotFoundError:
    entries = []
if any(e.get("insecure") and e.get("location", e.get("prefix")) == registry for e in entries):
    print("--allow-insecure-registry --allow-http-registry")
INSECURE
  )
  provenance=$(awk '$2 ~ /^\*?ifreport-.*\.provenance\.json$/ { sub(/^\*/, "", $2); print $2 }' "$dist/SHA256SUMS")
  [ "$(wc -w <<< "$provenance")" -eq 1 ] ||
    { echo "$dist/SHA256SUMS lists no single provenance (ifreport-VERSION.provenance.json)" >&2; exit 1; }
  check_listed "$provenance"
  # cosign puts the predicate into a statement of its own, whose subject is the manifest.
  python3 -c 'import json, sys; json.dump(json.load(open(sys.argv[1]))["predicate"], sys.stdout)' \
    "$dist/$provenance" > "$work/provenance.predicate.json"
  # Each manifest with the SBOM attested on it: the index, the image's; a platform, its static
  # binary's. Every one is checked before anything is pushed.
  while read -r digest platform; do
    sbom=ifreport-oci.cdx.json
    if [ -n "$platform" ]; then
      arch=$(platform_arch "$platform") ||
        { echo "the index has a platform $platform of no architecture of the release" >&2; exit 1; }
      sbom=ifreport-$arch.cdx.json
    fi
    check_listed "$sbom"
    echo "$digest $sbom"
  done < "$work/manifests" > "$work/attested"
fi

mkdir -p "$signatures"
signatures=$(realpath "$signatures")
# skopeo writes the signatures of what it pushes to the lookaside's staging location; this
# configuration is for this push only, whatever the caller's registries.d holds.
mkdir "$work/registries.d"
printf 'docker:\n  %s:\n    lookaside-staging: file://%s\n' "$name" "$signatures" \
  > "$work/registries.d/publish.yaml"
# The archive was checked against SHA256SUMS, so the policy of this copy accepts it and nothing
# else, whatever the caller's policy says of its own pulls.
cat > "$work/policy.json" << 'POLICY'
{"default": [{"type": "reject"}],
 "transports": {"oci-archive": {"": [{"type": "insecureAcceptAnything"}]}}}
POLICY
before=$(find "$signatures" -type f | sort)
skopeo --policy "$work/policy.json" --registries.d "$work/registries.d" copy --quiet --all \
  --preserve-digests --sign-by "$key" --digestfile "$work/digest" \
  "oci-archive:$archive" "docker://$destination"

# The registry holds exactly the release's index, and a signature exists for the index and for
# every platform's manifest.
[ "$(cat "$work/digest")" = "$index" ] ||
  { echo "the registry gave $(cat "$work/digest") for the release's index $index" >&2; exit 1; }
path=${name#*/}
while read -r digest _; do
  ls "$signatures/$path@${digest/:/=}"/signature-* > /dev/null 2>&1 ||
    { echo "no signature was written for $digest" >&2; exit 1; }
done < "$work/manifests"
echo "pushed $destination at $index, signed by $key"
comm -13 <(echo "$before") <(find "$signatures" -type f | sort) | sed "s|^$signatures/|signature: |"

if [ -z "$cosign_key" ]; then
  echo "made no Sigstore signature: IFREPORT_COSIGN_KEY names no key"
  exit 0
fi
while read -r digest sbom; do
  # shellcheck disable=SC2086
  cosign sign --key "$cosign_key" --tlog-upload=false --yes $registry_flags \
    --sign-container-identity "$destination" --annotations "tag=$tag" "$name@$digest" \
    > "$work/cosign.log" 2>&1 || { cat "$work/cosign.log" >&2; exit 1; }
  echo "sigstore signature: $name@$digest as $destination, tag=$tag"
  for attestation in "cyclonedx $dist/$sbom" "slsaprovenance1 $work/provenance.predicate.json"; do
    read -r type predicate <<< "$attestation"
    # shellcheck disable=SC2086
    cosign attest --key "$cosign_key" --tlog-upload=false --yes --replace $registry_flags \
      --type "$type" --predicate "$predicate" "$name@$digest" > "$work/cosign.log" 2>&1 ||
      { cat "$work/cosign.log" >&2; exit 1; }
  done
  echo "attestations: $name@$digest: $sbom (cyclonedx), $provenance (slsaprovenance1)"
done < "$work/attested"
echo "signed and attested by cosign $(awk '$1 == "cosign" { print $3 }' "$IFREPORT_CONTAINERS_ROOT/packages")" \
  "(Debian $containers_release, in the containers root $(basename "$IFREPORT_CONTAINERS_ROOT"))," \
  "key $(sha256sum < "$work/cosign.pub" | cut -c 1-16) (SHA-256 of its public key)"
