#!/usr/bin/env bash
# Shows that the key of each build that CI keeps in IFREPORT_CACHE changes with each input of it,
# and with nothing else: the armel musl runtime (musl_runtime.sh), the router userland of mipsel
# (router_userland.sh) and a router kernel (router_kernel.sh). In a copy of the source tree, each
# input is changed in turn (a script, the project's patch, the table's CPU baseline, the cross
# compiler's version) and every key computed again; no build runs. The build roots and sysroots
# are kept under the SHA-256 of their package lists, and the record's builds under the commit and
# the versions, which are the whole of what they are made of.
#
# usage: tests/e2e/cache/check_keys.sh   (as root, after the release: its roots, sources and
#                                         runtimes are in the cache)
set -euo pipefail
cd "$(dirname "$0")/../../.."
source packaging/environment/targets.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$(packaging/environment/build_root.sh "$(runtime_release armel)")
runtime=$(packaging/environment/musl_runtime.sh mipsel --root "$root")
# A fake dpkg-query first on the PATH, which gives the cross compiler another version when asked.
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" << 'QUERY'
#!/bin/sh
/usr/bin/dpkg-query "$@" | sed "s/^\(gcc-mips-linux-gnu\)=.*/\1=0:0-changed/"
QUERY
chmod +x "$work/bin/dpkg-query"

# The three keys of the tree TREE, a line "NAME KEY" each, with the further variables NAME=VALUE.
keys() {
  local tree=$1
  shift
  echo "runtime $(env "$@" bash "$tree/packaging/environment/musl_runtime.sh" armel --root "$root" --key)"
  echo "userland $(env "$@" bash "$tree/tests/e2e/routers/router_userland.sh" --key mipsel "$runtime")"
  echo "kernel $(env "$@" bash "$tree/tests/e2e/routers/router_kernel.sh" --key big nofp)"
}
git ls-files -z | (mkdir "$work/tree" && xargs -0 cp --parents -t "$work/tree")
keys "$work/tree" > "$work/before"
keys . | diff "$work/before" - > /dev/null || { echo "a copy of the tree has other keys than the tree"; exit 1; }

status=0
# Changes one input in a fresh copy: DESCRIPTION, the keys that must change, and the change, a
# command run in the copy.
check() {
  local what=$1 changed=$2
  shift 2
  rm -rf "$work/changed"
  cp -a "$work/tree" "$work/changed"
  (cd "$work/changed" && "$@")
  local environment=()
  [ "$what" != "the cross compiler's version" ] || environment=(PATH="$work/bin:$PATH")
  keys "$work/changed" ${environment[@]+"${environment[@]}"} > "$work/after"
  local moved
  moved=$(join "$work/before" "$work/after" | awk '$2 != $3 { print $1 }' | paste -s -d ' ')
  if [ "$moved" = "$changed" ]; then
    echo "keys: $what moves the key of $changed alone"
  else
    echo "keys: $what moved the key of ${moved:-nothing}, not of $changed alone"
    status=1
  fi
}
comment() {
  echo "# changed" >> "$1"
}
check musl_build.sh runtime comment packaging/environment/musl_build.sh
check musl_runtime.sh runtime comment packaging/environment/musl_runtime.sh
check "the project's patch of LLVM" runtime sed -i '1i changed' \
  packaging/environment/patches/llvm-toolchain-19/libunwind-arm-soft-float.patch
check in_root.sh "runtime userland" comment packaging/environment/in_root.sh
check "armel's CPU baseline" runtime sed -i -E 's/^(armel +([^ ]+ +){5})- /\1armv5t /' packaging/environment/targets.txt
check router_userland.sh userland comment tests/e2e/routers/router_userland.sh
check floating_point.sh userland comment tests/e2e/routers/floating_point.sh
check router_kernel.sh kernel comment tests/e2e/routers/router_kernel.sh
check "the cross compiler's version" kernel true
exit "$status"
