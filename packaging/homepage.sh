#!/usr/bin/env bash
# Where the project lives and publishes its releases. The address is written once, in
# project(ifreport ... HOMEPAGE_URL ...) of CMakeLists.txt (example.org until the project has a
# host of its own, which a packager puts there): the Arch recipe is filled in from it, and
# packaging/check_homepage.sh holds every file that must name it itself (the README, Debian's
# control, copyright and watch) against it.
#
# usage: packaging/homepage.sh [releases]
#   (none)     the homepage
#   releases   the folder of the releases below it, where each release's files lie: the tarball,
#              its signature and repositories/, the signing key's among them
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
homepage=$(sed -nE 's/^project\(ifreport .*HOMEPAGE_URL "([^"]+)".*/\1/p' "$tree/CMakeLists.txt")
[[ "$homepage" =~ ^https://[^/]+/.*/$ ]] ||
  { echo "homepage.sh: no project(ifreport ... HOMEPAGE_URL \"https://HOST/.../\") in CMakeLists.txt" >&2; exit 1; }
case "${1:-}" in
  "") echo "$homepage" ;;
  releases) echo "${homepage}releases/" ;;
  *) echo "homepage.sh: no form $1" >&2; exit 1 ;;
esac
