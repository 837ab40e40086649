# shellcheck shell=bash
# Sourced by the checks of a signed release's source tarball, with DIST the release's folder: goes
# to the tree's top and sets version, tarball (the source tarball, whose signature lies beside it
# as TARBALL.asc), key (the public key that the release publishes) and top (a folder of the
# check's own, removed at exit after each command of the array at_exit). Stops where DIST is not
# a signed release.
dist=$(realpath "$1")
cd "$(dirname "${BASH_SOURCE[0]}")/../../.."
version=$(sed -nE 's/^project\(ifreport VERSION ([^ )]+).*/\1/p' CMakeLists.txt)
tarball=$dist/ifreport-$version.tar.xz
key=$dist/repositories/ifreport-archive-keyring.asc
for file in "$tarball" "$tarball.asc" "$key"; do
  [ -f "$file" ] || { echo "$dist is not a signed release: it has no $(basename "$file")"; exit 1; }
done
top=$(mktemp -d)
at_exit=()
signed_release_exit() {
  local command
  for command in "${at_exit[@]}"; do eval "$command" || true; done
  rm -rf "$top"
}
trap signed_release_exit EXIT
