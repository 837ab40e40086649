# Repositories: the release's signed apt, RPM and pacman repositories under apt, dnf, zypper and pacman, every tampering refused.
# The release stage wrote them with CI's throw-away key; the test signs the metadata of one tamper
# case with it too.
[ -d dist/repositories ] || { echo "dist/repositories is missing: the release stage writes it"; exit 1; }
trap 'gpgconf --homedir "$ci_gnupg_home" --kill all 2> /dev/null || true' EXIT
GNUPGHOME=$ci_gnupg_home IFREPORT_SIGNING_KEY=$(ci_signing_key) \
  bash tests/e2e/repos/run_repos.sh dist build/ifreport
