#!/usr/bin/env bash
# Each format's own tool sorts the tree's version between the release before it and the release
# it leads to: dpkg --compare-versions, opkg compare-versions, RPM's rpm.vercmp, pacman's vercmp,
# apk version -t and python3-semver for the image's tag, each given the version in its own form
# (packaging/version.sh FORM). In development that is the pre-release of the next version, after
# the newest recorded release; at a release, the version itself, after the one recorded before.
# Also checked: a pre-release of the release before sorts before it, so that no tool takes the
# forms for plain strings.
#
# usage: tests/e2e/release/check_version_order.sh CLIENTS
# CLIENTS holds opkg-cl and apk3 (tests/e2e/feeds/build_clients.sh).
set -euo pipefail
clients=$(realpath "$1")
cd "$(dirname "$0")/../../.."
number=$(packaging/version.sh number)
if [ "$(packaging/version.sh state)" = development ]; then
  before=$(packaging/version.sh latest)
else
  before=$(find releases -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | grep -vxF "$number" | sort -V | tail -n 1)
  [ -n "$before" ] || before=0.0.0
fi
# opkg reads a configuration before any command; an empty one serves compare-versions.
opkg_conf=$(mktemp)
trap 'rm -f "$opkg_conf"' EXIT
opkg() {
  "$clients/opkg-cl" -f "$opkg_conf" "$@"
}
# FORM's tool: prints -1, 0 or 1 for A against B.
compare() {
  local form=$1 a=$2 b=$3
  case "$form" in
    deb)
      if dpkg --compare-versions "$a" lt "$b"; then echo -1; elif dpkg --compare-versions "$a" eq "$b"; then echo 0; else echo 1; fi ;;
    opkg)
      if opkg compare-versions "$a" '<<' "$b"; then echo -1; elif opkg compare-versions "$a" = "$b"; then echo 0; else echo 1; fi ;;
    rpm) rpm --eval "%{lua: print(rpm.vercmp('$a', '$b'))}" ;;
    pacman) result=$(vercmp "$a" "$b"); echo $((result < 0 ? -1 : result > 0 ? 1 : 0)) ;;
    apk)
      case $(LD_LIBRARY_PATH=$clients "$clients/apk3" version -t "$a" "$b") in
        '<') echo -1 ;; '=') echo 0 ;; '>') echo 1 ;; *) echo "apk version -t $a $b: no order" >&2; echo 2 ;;
      esac ;;
    semver) /usr/bin/python3 -c 'import semver, sys; print(semver.compare(sys.argv[1], sys.argv[2]))' "$a" "$b" ;;
  esac
}
state=$(packaging/version.sh state)
faults=0
for form in deb opkg rpm pacman apk semver; do
  version=$(packaging/version.sh "$form")
  for pair in "$before $version -1" "$version $number 0" "$(packaging/version.sh "$form" --pre "$before") $before -1"; do
    read -r a b want <<< "$pair"
    got=$(compare "$form" "$a" "$b")
    # The version itself against its number: before it in development, equal at a release.
    [ "$b" != "$number" ] || [ "$state" = release ] || want=-1
    if [ "$got" = "$want" ]; then
      echo "$form: $a $( [ "$want" = -1 ] && echo '<' || echo '=') $b"
    else
      echo "$form: $a against $b gives $got, not $want"
      faults=$((faults + 1))
    fi
  done
  next=$(compare "$form" "$version" "$(echo "$number" | awk -F . '{ print $1 "." $2 + 1 ".0" }')")
  [ "$next" = -1 ] || { echo "$form: $version does not sort before the next minor release"; faults=$((faults + 1)); }
done
[ "$faults" -eq 0 ] || { echo "check_version_order: $faults comparisons out of order"; exit 1; }
echo "check_version_order: each format's own tool sorts $(packaging/version.sh) between $before and $number"
