#!/usr/bin/env bash
# Checks the release in dist/ of the source tree (packaging/release.sh)
# against what it must hold, a check for each concern, each printing what it found:
#   check_provenance.sh        SHA256SUMS over every artefact, and the provenance against it and
#                              the buildinfo
#   check_tables.sh            the documentation's tables of runtimes and feeds against the table of targets
#   check_runtime_refusals.sh  every static binary's runtime still patched by Debian
#                              (packaging/check_runtimes.sh), and the check refusing what it must
#   check_binaries.sh          every static binary's ELF properties as the table of targets says
#                              (check_static_elf.sh), and amd64's loaded at another address on
#                              every run
#   check_debs.sh              each .deb, its architecture, dependencies, lintian and stack
#   check_rpms.sh              each RPM, its architecture, requirements, files and licence, and
#                              rpmlint
#   check_pacman.sh            each pacman package, its architecture, dependencies, files,
#                              licence and .BUILDINFO
#   check_image_licences.sh    each image platform's licence label
#
# usage: tests/e2e/release/check_release.sh
set -euo pipefail
here=$(dirname "$0")
for check in provenance tables runtime_refusals binaries debs rpms pacman image_licences; do
  bash "$here/check_$check.sh"
done
