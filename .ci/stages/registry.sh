# Registry: the release's image signed both ways in a real registry, pulled by podman 4, podman 5 and skopeo and checked by cosign only under the release's keys.
# The release stage built the image and the repositories (whose GPG keyring and Sigstore public
# key the hosts' policies name) with CI's throw-away keys, which sign the image here.
[ -d dist/repositories ] || { echo "dist/repositories is missing: the release stage writes it"; exit 1; }
trap 'gpgconf --homedir "$ci_gnupg_home" --kill all 2> /dev/null || true' EXIT
cosign_key=$(ci_cosign_key)
GNUPGHOME=$ci_gnupg_home IFREPORT_SIGNING_KEY=$(ci_signing_key) IFREPORT_COSIGN_KEY=$cosign_key \
  COSIGN_PASSWORD=$ci_cosign_password bash tests/e2e/registry/run_registry.sh dist build/ifreport
