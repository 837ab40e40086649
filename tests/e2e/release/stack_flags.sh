# shellcheck shell=bash
# Sourced by the checks of the release's binaries: stack_flags FILE prints the flags of FILE's
# stack segment (GNU_STACK), or none where it has none. RW is wanted everywhere: without the
# segment, the kernel of many targets makes the stack executable.
stack_flags() {
  readelf -lW "$1" | awk '$1 == "GNU_STACK" { print $(NF - 1); found = 1 } END { if (!found) print "none" }'
}
