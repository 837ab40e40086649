# shellcheck shell=bash
# Sourced by the checks of the release's packages (check_debs.sh, check_rpms.sh, check_pacman.sh,
# check_image_licences.sh): what tests/e2e/release/release_checks.sh gives, stack_flags, and
# licence_of.
source "$(dirname "${BASH_SOURCE[0]}")/release_checks.sh"
source tests/e2e/release/stack_flags.sh
# The licence of a package that holds ARCH's static binary: the project's, and those of what the
# binary embeds, which its SBOM must name, each once.
licence_of() {
  local expected
  case "$(runtime_kind "$1")" in
    glibc) expected="MIT AND LGPL-2.1-or-later AND GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    musl) expected="MIT AND Apache-2.0 WITH LLVM-exception" ;;
  esac
  python3 tests/e2e/release/sbom_licences.py "dist/ifreport-$1.cdx.json" "$expected" || return 1
  echo "$expected"
}
