# shellcheck shell=bash
# Sourced by the checks of run_debian.sh, each given SCRATCH (a folder whose root/ is a throw-away
# root of the check tools, which the check may change) as its $1: scratch, a folder of the check's
# own in work, which the root sees as well, and the source tree as the working folder.
set -euo pipefail
scratch=$1
cd "$(dirname "${BASH_SOURCE[0]}")/../../.."
work=$(mktemp -d)
chmod a+rx "$work"
trap 'rm -rf "$work"' EXIT
