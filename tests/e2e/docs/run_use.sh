#!/usr/bin/env bash
# The README's commands that run the report, as it gives them, each with BINARY's folder first on
# the PATH and the README's placeholders filled in, in a namespace of sample links: ifreport and
# ifreport | cat the report; ifreport | head -n 20 its first 20 lines, and ends; ifreport |
# od -c the od of the report; ip netns exec NAME and nsenter --net=/proc/PID/ns/net the report of
# another namespace (NAME a namespace made with ip netns add, PID a process in it). Each
# compared with BINARY's own report, byte for byte.
#
# usage: tests/e2e/docs/run_use.sh BINARY SAMPLE_LINKS
# SAMPLE_LINKS is the shell commands that make the sample links in a fresh network namespace.
# Needs root.
set -euo pipefail
binary=$(realpath "$1")
sample_links=$2
cd "$(dirname "$0")/../../.."
work=$(mktemp -d)
namespace=ifreport-use-$$
sleeper=
cleanup() {
  [ -z "$sleeper" ] || kill "$sleeper" 2> /dev/null || true
  ip netns delete "$namespace" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ip netns add "$namespace"
ip netns exec "$namespace" sh -ec "$sample_links"
ip netns exec "$namespace" "$binary" > "$work/expected"
[ "$(wc -l < "$work/expected")" -gt 20 ] || { echo "the sample links make no more than 20 lines"; exit 1; }
ip netns exec "$namespace" sleep 600 &
sleeper=$!
mkdir "$work/bin"
ln -s "$binary" "$work/bin/ifreport"

# The command of README.md that PATTERN finds, in which a run within the namespace gives
# EXPECTED (a file); in another namespace (the host's) where it names one itself. A pipeline's
# status is its last command's: ifreport may end of SIGPIPE when head goes away first.
run() {
  local pattern=$1 expected=$2 command filled place=(ip netns exec "$namespace")
  command=$(python3 -B tests/e2e/docs/doc_commands.py find README.md "$pattern")
  case "$command" in *NAME* | *PID*) place=() ;; esac
  filled=${command//NAME/\$NAME}
  filled=${filled//PID/\$PID}
  ${place[@]+"${place[@]}"} env PATH="$work/bin:$PATH" NAME="$namespace" PID="$sleeper" bash -c \
    "$filled" > "$work/got" 2> "$work/err" ||
    { cat "$work/err"; echo "README.md's $command failed"; exit 1; }
  cmp -s "$expected" "$work/got" || { diff "$expected" "$work/got" || true; echo "README.md's $command: not the report"; exit 1; }
  echo "README.md's $command: $(wc -l < "$work/got") lines, as expected"
}
head -n 20 "$work/expected" > "$work/head"
od -c "$work/expected" > "$work/od"
run '^ifreport$' "$work/expected"
run '^ifreport \| head -n 20$' "$work/head"
run '^ifreport \| cat$' "$work/expected"
run '^ifreport \| od -c$' "$work/od"
run '^ip netns exec NAME ifreport$' "$work/expected"
run '^nsenter --net=/proc/PID/ns/net ifreport$' "$work/expected"
