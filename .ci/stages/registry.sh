# Registry: the release's image signed in a real registry, pulled by podman and skopeo only under the release's key.
# The release stage built the image and the repositories (whose keyring the hosts' policy names)
# with CI's throw-away key, which signs the image here.
[ -d dist/repositories ] || { echo "dist/repositories is missing: the release stage writes it"; exit 1; }
trap 'gpgconf --homedir "$ci_gnupg_home" --kill all 2> /dev/null || true' EXIT
GNUPGHOME=$ci_gnupg_home IFREPORT_SIGNING_KEY=$(ci_signing_key) \
  bash tests/e2e/registry/run_registry.sh dist build-static/ifreport
