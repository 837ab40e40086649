#!/usr/bin/env bash
# The project's version in the form that each of its formats takes. The number is written once,
# in project(ifreport VERSION ...) of CMakeLists.txt; NEWS.md says whether it is released: a
# section "## [NUMBER] - YYYY-MM-DD" dates the release. Until it has one, the tree is the
# development of NUMBER, which each format writes in its own pre-release form, so that its own
# tools sort it after the release before and before NUMBER itself. The forms do not move from
# commit to commit: the buildinfo and the provenance name the commit.
#
# usage: packaging/version.sh [FORM]
#        packaging/version.sh FORM --pre NUMBER   the pre-release of NUMBER in FORM (upstream to
#                                                 semver), whatever the tree's version
#   upstream   the source's version, as the tarball, the buildinfo and the man page name it
#              (the default): NUMBER, or NUMBER~pre in development
#   deb rpm opkg  the same as upstream: all three sort ~ before the empty string
#   pacman     NUMBERpre in development: vercmp sorts a trailing letter before the release
#   apk        NUMBER_pre in development, apk's pre-release suffix
#   semver     NUMBER-pre in development, the image's tag
#   number     NUMBER alone
#   state      release, or development
#   date       the release's date from NEWS.md; nothing in development
#   latest     the newest version recorded in releases/, whose record CI rebuilds and whose
#              files the README and the manifests name
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
form=${1:-upstream}
if [ "${2:-}" = --pre ]; then
  number=${3:?version.sh: --pre NUMBER}
  date=
else
  number=$(sed -nE 's/^project\(ifreport VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )].*/\1/p' "$tree/CMakeLists.txt")
  [ -n "$number" ] || { echo "version.sh: no project(ifreport VERSION X.Y.Z ...) in CMakeLists.txt" >&2; exit 1; }
  date=$(sed -nE "s/^## \[${number//./\\.}\] - ([0-9]{4}-[0-9]{2}-[0-9]{2})\$/\1/p" "$tree/NEWS.md" 2> /dev/null || true)
fi
pre() {
  if [ -n "$date" ]; then echo "$number"; else echo "$number$1"; fi
}
case "$form" in
  upstream | deb | rpm | opkg) pre '~pre' ;;
  pacman) pre pre ;;
  apk) pre _pre ;;
  semver) pre -pre ;;
  number) echo "$number" ;;
  state) if [ -n "$date" ]; then echo release; else echo development; fi ;;
  date) [ -z "$date" ] || echo "$date" ;;
  latest)
    latest=$(find "$tree/releases" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' 2> /dev/null | sort -V | tail -n 1)
    [ -n "$latest" ] || { echo "version.sh: releases/ records no release" >&2; exit 1; }
    echo "$latest"
    ;;
  *) echo "version.sh: no form $form" >&2; exit 1 ;;
esac
