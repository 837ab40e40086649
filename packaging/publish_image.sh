#!/usr/bin/env bash
# Pushes the release's image, every platform of its index, to a registry and signs it with the
# release's key: GPG simple signatures, written into the folder SIGNATURES in the layout of a
# containers lookaside signature store (SIGNATURES/PATH@sha256=DIGEST/signature-N), which the
# publisher serves beside the repositories. The index is signed under REGISTRY/NAME:TAG, and so
# is each platform's manifest, since a client resolves the tag to its platform and may then pull
# that manifest by digest. Hosts accept only what the key signed under that name with
# deploy/containers/policy.json and deploy/containers/registries.d/ifreport.yaml.
#
# usage: IFREPORT_SIGNING_KEY=KEYID packaging/publish_image.sh DIST REGISTRY/NAME:TAG SIGNATURES
# DIST is a release folder (packaging/release.sh); its ifreport-oci.tar must be the one that its
# SHA256SUMS lists. KEYID is a key of the caller's GnuPG home, the one whose public key the
# repositories publish (ifreport-archive-keyring.gpg). Needs skopeo, and gpg for the key. The
# registry's address and TLS settings are the caller's registries.conf (containers-registries.conf(5); for one
# served over plain HTTP, an entry with insecure = true).
# Prints the index's digest and the signatures it wrote. Signatures already in SIGNATURES for the
# same manifests are kept, and a new one is added beside them.
set -euo pipefail
[ $# -eq 3 ] || { sed -n 's/^# usage: //p' "$0" >&2; exit 2; }
dist=$1
destination=$2
signatures=$3
key=${IFREPORT_SIGNING_KEY:?names the release key, a key of the caller\'s GnuPG home}
case "$destination" in
  */*:*) ;;
  *) echo "the destination is REGISTRY/NAME:TAG, not $destination" >&2; exit 2 ;;
esac
name=${destination%:*}
case "$name" in *@*) echo "the destination is a tag, not a digest: $destination" >&2; exit 2 ;; esac

archive=$dist/ifreport-oci.tar
listed=$(awk '$2 == "ifreport-oci.tar" || $2 == "*ifreport-oci.tar" { print $1 }' "$dist/SHA256SUMS")
[ -n "$listed" ] || { echo "$dist/SHA256SUMS does not list ifreport-oci.tar" >&2; exit 1; }
[ "$(sha256sum < "$archive" | cut -d ' ' -f 1)" = "$listed" ] ||
  { echo "$archive is not the image that $dist/SHA256SUMS lists" >&2; exit 1; }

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

mkdir -p "$signatures"
signatures=$(realpath "$signatures")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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
# every platform's manifest (an archive of one image has no platforms' manifests).
index=$(tar -xOf "$archive" ./index.json |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["manifests"][0]["digest"])')
[ "$(cat "$work/digest")" = "$index" ] ||
  { echo "the registry gave $(cat "$work/digest") for the release's index $index" >&2; exit 1; }
path=${name#*/}
for digest in "$index" $(tar -xOf "$archive" "./blobs/${index/://}" |
  python3 -c 'import json, sys; print("\n".join(m["digest"] for m in json.load(sys.stdin).get("manifests", [])))'); do
  ls "$signatures/$path@${digest/:/=}"/signature-* > /dev/null 2>&1 ||
    { echo "no signature was written for $digest" >&2; exit 1; }
done
echo "pushed $destination at $index, signed by $key"
comm -13 <(echo "$before") <(find "$signatures" -type f | sort) | sed "s|^$signatures/|signature: |"
