#!/usr/bin/env bash
# Refuses a release whose static binaries embed a runtime that Debian no longer patches, before it
# ships. It reads each static binary's SBOM (FOLDER/ifreport-ARCH.cdx.json) and the archive's own
# Release files and indices, from the mirrors of this machine's apt sources:
#   - a runtime from binary packages (glibc, libstdc++, libgcc of a release) must come from a
#     release whose security archive serves the package's architecture (the Architectures of
#     RELEASE-security's Release file), and no newer build of any of its packages may be in
#     RELEASE, RELEASE-updates or RELEASE-security;
#   - a runtime built from source packages (musl and LLVM's) must be built from the current stable
#     release (the Codename of the mirror's stable Release file), each source package at the
#     newest version that stable, its updates and its security archive serve.
# Prints a line for each binary it accepts; for each it refuses, "refused: ifreport-ARCH: REASON"
# on standard error, and exits 1 when any is refused. A binary that the allowances
# (packaging/environment/unpatched.txt, a line "ARCH REASON" each) name is let through with
# "unpatched, allowed: ifreport-ARCH: REASON (ALLOWANCE)" instead; an allowance for a binary that
# it accepts is refused, as one that has outlived its reason.
#
# usage: packaging/check_runtimes.sh [--strict | --allowances FILE] FOLDER [ARCH...]
#   (default every static binary of targets.txt; --strict allows nothing)
set -euo pipefail
allowances=$(dirname "$0")/environment/unpatched.txt
case "${1:-}" in
  --strict) allowances=/dev/null; shift ;;
  --allowances) allowances=$2; shift 2 ;;
esac
folder=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
cache=${IFREPORT_CACHE:-/var/cache/ifreport}
fail() {
  echo "check_runtimes.sh: $*" >&2
  exit 2
}
source "$here/environment/targets.sh"
source "$here/environment/debian_archive.sh"
arches=("$@")
[ ${#arches[@]} -gt 0 ] || mapfile -t arches < <(static_arches)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A field of the Release file of SUITE on the mirror BASE, fetched once.
release_field() {
  local base=$1 suite=$2 field=$3 file=$work/$2.Release
  [ -f "$file" ] || /usr/lib/apt/apt-helper -qq download-file "${base%/}/dists/$suite/Release" "$file" \
    > /dev/null 2>&1 || fail "no Release file of $suite at $base"
  sed -n "s/^$field: //p" "$file"
}
stable=$(release_field "$(debian_mirror)" stable Codename)
[ -n "$stable" ] || fail "the mirror's stable Release file names no Codename"

# The apt configuration of what the archive serves of RELEASE for ARCH (or its source packages)
# now, in config: the package lists are fetched anew once a call of this script, never taken
# from an earlier run's cache, or are those of the run's view of the archive where it has one
# (IFREPORT_ARCHIVE_VIEW).
declare -A configs=()
current_config() {
  local key="$1 $2"
  if [ -z "${configs[$key]:-}" ]; then
    if [ "$2" = source ]; then
      local state
      state=$(debian_view_folder "$cache/apt/check-$1-source")
      debian_hold "$state"
      debian_source_state "$state" "$1"
      configs[$key]=$state/apt.conf
    else
      debian_hold "$(debian_current_state "$1" "$2")"
      configs[$key]=$(debian_current_apt_config "$1" "$2")
    fi
  fi
  config=${configs[$key]}
}

declare -A allowed=()
while read -r arch reason; do
  allowed[$arch]=$reason
done < <(grep -v '^#' "$allowances" | grep -v '^ *$' || true)
refused=0
refuse() {
  echo "refused: ifreport-$1: $2" >&2
  refused=$((refused + 1))
}
for arch in "${arches[@]}"; do
  sbom=$folder/ifreport-$arch.cdx.json
  [ -f "$sbom" ] || { refuse "$arch" "there is no SBOM $sbom"; continue; }
  # A line a package: "binary RELEASE PACKAGE VERSION ARCH" for a runtime of binary packages,
  # "source RELEASE SOURCE VERSION" for one built from source packages.
  python3 - "$sbom" > "$work/runtime" << 'PYTHON' || { refuse "$arch" "its SBOM names no runtime"; continue; }
import json
import sys

with open(sys.argv[1]) as f:
    components = json.load(f)["components"]
if not components:
    sys.exit(1)
for component in components:
    properties = [(p["name"], p["value"]) for p in component["properties"]]
    release = dict(properties)["debian:release"]
    if "ifreport:built" in dict(properties):
        print("source", release, component["name"], component["version"])
    for name, value in properties:
        if name == "debian:package":
            print("binary", release, *value.split())
PYTHON
  reasons=()
  summary=()
  while read -r kind release package version package_arch; do
    if [ "$kind" = source ]; then
      if [ "$release" != "$stable" ]; then
        reasons+=("its runtime is built from $release's source package $package $version, and the current stable release is $stable")
        continue
      fi
      current_config "$release" source
      newest=$(debian_source_version "$config" "$package")
      if [ "$newest" != "$version" ]; then
        reasons+=("it is built from $package $version, and $release serves $package ${newest:-(none)}")
      else
        summary+=("$package $version")
      fi
      continue
    fi
    security=$(release_field "$(debian_security_mirror)" "$release-security" Architectures)
    if [[ " $security " != *" $package_arch "* ]]; then
      reasons+=("it embeds $package $version of $release, and $release-security serves no $package_arch: no security update of it will come")
      continue
    fi
    current_config "$release" "$package_arch"
    newest=$(APT_CONFIG=$config apt-cache show --no-all-versions "$package" 2> /dev/null |
      sed -n 's/^Version: //p')
    if [ "$newest" != "$version" ]; then
      reasons+=("it embeds $package $version, and $release, $release-updates and $release-security serve $package ${newest:-(none)}")
    else
      summary+=("$package $version")
    fi
  done < "$work/runtime"
  if [ ${#reasons[@]} -gt 0 ] && [ -n "${allowed[$arch]:-}" ]; then
    for reason in "${reasons[@]}"; do
      echo "unpatched, allowed: ifreport-$arch: $reason (${allowed[$arch]})"
    done
  elif [ ${#reasons[@]} -gt 0 ]; then
    for reason in "${reasons[@]}"; do
      refuse "$arch" "$reason"
    done
  elif [ -n "${allowed[$arch]:-}" ]; then
    refuse "$arch" "its runtime is patched, and $allowances still allows it unpatched"
  else
    kind=$(awk '{ print $1; exit }' "$work/runtime")
    release=$(awk '{ print $2; exit }' "$work/runtime")
    if [ "$kind" = source ]; then
      echo "ifreport-$arch: built from $release's newest sources ($(IFS=,; echo "${summary[*]}" | sed 's/,/, /g')); $release is the current stable release"
    else
      echo "ifreport-$arch: $release's newest builds ($(printf '%s\n' "${summary[@]}" | sort -u | paste -s -d , | sed 's/,/, /g')); $release-security serves $(awk '$1 == "binary" { print $5; exit }' "$work/runtime")"
    fi
  fi
done
[ "$refused" -eq 0 ] || { echo "check_runtimes.sh: $refused refusals" >&2; exit 1; }
