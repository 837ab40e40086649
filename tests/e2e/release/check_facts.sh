#!/usr/bin/env bash
# Checks that the facts written once in the tables are written nowhere else in the scripts, the
# CMake files and the tests (packaging/, .ci/, tests/e2e/, cmake/): no version of the project
# (the tree's and the recorded releases'), no list of two pacman architectures or more, no CPU
# of the table's qemu and guest columns and no LLVM source package of a release's LLVM version.
# The tables, the records and the changelogs (which name the versions, and are checked against
# the table by packaging/check_version.sh) are where they belong.
#
# usage: tests/e2e/release/check_facts.sh
source "$(dirname "$0")/release_checks.sh"
patterns=()
for number in $(packaging/version.sh number) $(ls releases); do
  patterns+=("(^|[^0-9.])${number//./\\.}([^0-9.]|$)")
done
pacman=$(for arch in $(static_arches); do pacman_arch "$arch" || true; done | paste -s -d '|')
patterns+=("($pacman)[^a-z0-9_]+($pacman)([^a-z0-9_]|$)")
for cpu in $(for arch in $(static_arches); do target_named "$arch" qemu; target_named "$arch" guest; done | sort -u); do
  patterns+=("(^|[^a-z0-9_])$cpu([^a-z0-9_]|$)")
done
for release in $(target_releases); do
  patterns+=("llvm-toolchain-$(llvm_version "$release")([^0-9]|$)")
done
found=$(git grep -n -E "${patterns[@]/#/-e}" -- packaging .ci tests/e2e cmake ':!packaging/environment/targets.txt' \
  ':!packaging/environment/releases.txt' ':!packaging/changelog' ':!packaging/debian/changelog' || true)
[ -z "$found" ] || { echo "$found"; echo "check_facts: the lines above write again a fact of the tables"; exit 1; }
echo "check_facts: no version, pacman architecture list, QEMU CPU or LLVM source package outside the tables (${#patterns[@]} patterns)"
