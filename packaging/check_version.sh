#!/usr/bin/env bash
# Checks every file that writes the version again against packaging/version.sh, which reads the
# one written in CMakeLists.txt and NEWS.md: the changelogs of the .debs and of the Debian source
# package, the man page, and the names of the release that the README, doc/ and the manifests
# give their users. Prints a line for each file that agrees; names each that does not and exits
# non-zero.
#   At a release (NEWS.md dates the version's section), both changelogs' newest entries are of
#   the version, for unstable, dated as NEWS.md dates it.
#   In development, NEWS.md has an Unreleased section, and both newest entries are of the
#   development version for UNRELEASED.
#   The man page names the tree's version. The README, doc/ and deploy/ name the release that a
#   user installs: the tree's at a release, else the newest that releases/ records.
#
# usage: packaging/check_version.sh
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(packaging/version.sh)
state=$(packaging/version.sh state)
faults=()
fault() {
  faults+=("$*")
}
agrees() {
  echo "$1: $2"
}
if [ "$state" = release ]; then
  distribution=unstable
  day=$(packaging/version.sh date)
  published=$version
else
  distribution=UNRELEASED
  day=
  published=$(packaging/version.sh latest)
  grep -qx '## \[Unreleased\]' NEWS.md || fault "NEWS.md: no Unreleased section for $version"
fi
# FILE's newest entry must be of VERSION for the distribution, dated as the release is.
changelog() {
  local file=$1 want=$2 head trailer when
  head=$(head -n 1 "$file")
  [ "$head" = "ifreport ($want) $distribution; urgency=medium" ] ||
    { fault "$file: \"$head\", not \"ifreport ($want) $distribution; urgency=medium\""; return; }
  trailer=$(grep -m 1 '^ -- ' "$file")
  when=$(LC_ALL=C date -u -d "${trailer##*>  }" +%F 2> /dev/null) || { fault "$file: no date in \"$trailer\""; return; }
  [ -z "$day" ] || [ "$when" = "$day" ] || { fault "$file: dated $when, and NEWS.md dates $version $day"; return; }
  agrees "$file" "$want for $distribution"
}
changelog packaging/changelog "$version"
changelog packaging/debian/changelog "$version-1"
grep -q "^\.TH IFREPORT 8 \"[^\"]*\" \"ifreport $version\"" doc/ifreport.8 &&
  agrees doc/ifreport.8 "$version" || fault "doc/ifreport.8: its .TH does not name ifreport $version"
# The release's files and tags as the docs name them: ifreport_V_ARCH.deb, ifreport-V.tar.xz,
# ifreport-V-1.ARCH.rpm, the image ifreport:V, and cosign's tag=V.
before=${#faults[@]}
while IFS=: read -r file line text; do
  for named in $(grep -oE '(ifreport[-_:]|tag[=:] ?"?)[0-9]+\.[0-9]+\.[0-9]+([~_-]?pre)?' <<< "$text" |
    sed -E 's/^(ifreport[-_:]|tag[=:] ?"?)//'); do
    [ "$named" = "$published" ] || fault "$file:$line: names $named, and the release is $published"
  done
done < <(git grep -n -E '(ifreport[-_:]|tag[=:] ?"?)[0-9]+\.[0-9]+\.[0-9]+' -- README.md doc/*.md deploy/ 2> /dev/null || true)
[ "${#faults[@]}" -ne "$before" ] || agrees "README.md, doc/ and deploy/" "name the release $published"
if [ ${#faults[@]} -gt 0 ]; then
  printf 'check_version: %s\n' "${faults[@]}" >&2
  exit 1
fi
