#!/usr/bin/env bash
# Shows that the key of each build that CI keeps in IFREPORT_CACHE changes with each input of it
# that is changed here, and with nothing else: a build root (build_root.sh), the amd64 sysroot
# (fetch_sysroot.sh), the armel musl runtime (musl_runtime.sh), the router userland of mipsel
# (router_userland.sh), a router kernel (router_kernel.sh) and the rebuild of the newest recorded
# release (packaging/check_rebuild.sh). In a copy of the source tree, each input is changed in
# turn (a script, the project's patch, the table's CPU baseline, a package of a root's or a
# sysroot's list, the version of a tool that makes them) and every key is computed again; no build
# runs.
#
# usage: tests/e2e/cache/check_keys.sh   (as root, after the release: its roots, sources and
#                                         runtimes are in the cache)
set -euo pipefail
cd "$(dirname "$0")/../../.."
source packaging/environment/targets.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
release=$(runtime_release armel)
root=$(packaging/environment/build_root.sh "$release")
runtime=$(packaging/environment/musl_runtime.sh mipsel --root "$root")
latest=$(packaging/version.sh latest)
gcc_major=$(gcc_version "$release")
packaging/environment/fetch_sysroot.sh --resolve amd64 "$release" "$gcc_major" > "$work/sysroot-pins"
# The packages whose versions the fake dpkg-query first on the PATH changes when CHANGED_PACKAGE
# names them: the router kernel's cross compiler, mmdebstrap, which makes the roots, and dpkg,
# which unpacks the sysroots.
kernel_compiler=$(bash tests/e2e/routers/router_kernel.sh --compiler mips nofp)
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" << 'QUERY'
#!/bin/sh
/usr/bin/dpkg-query "$@" | sed "s/^\($CHANGED_PACKAGE\)=.*/\1=0:0-changed/"
QUERY
chmod +x "$work/bin/dpkg-query"

# The keys of the tree TREE, a line "NAME KEY" each, with the further variables NAME=VALUE, and
# the root's and the sysroot's lists in LISTS.
keys() {
  local tree=$1 lists=$2
  shift 2
  echo "root $(env "$@" bash "$tree/packaging/environment/build_root.sh" --key "$release" "$lists/root-pins")"
  echo "sysroot $(env "$@" bash "$tree/packaging/environment/fetch_sysroot.sh" --key amd64 "$release" "$gcc_major" "$lists/sysroot-pins")"
  echo "runtime $(env "$@" bash "$tree/packaging/environment/musl_runtime.sh" armel --root "$root" --key)"
  echo "userland $(env "$@" bash "$tree/tests/e2e/routers/router_userland.sh" --key mipsel "$runtime")"
  echo "kernel $(env "$@" bash "$tree/tests/e2e/routers/router_kernel.sh" --key mips nofp)"
  echo "rebuild $(env GIT_DIR="$PWD/.git" "$@" bash "$tree/packaging/check_rebuild.sh" --key "releases/$latest")"
}
mkdir "$work/lists"
cp "$root/packages" "$work/lists/root-pins"
cp "$work/sysroot-pins" "$work/lists/sysroot-pins"
git ls-files -z | (mkdir "$work/tree" && xargs -0 cp --parents -t "$work/tree")
keys "$work/tree" "$work/lists" > "$work/before"
keys . "$work/lists" | diff "$work/before" - > /dev/null || { echo "a copy of the tree has other keys than the tree"; exit 1; }
[ "$(awk '{ print $1 }' "$work/before" | paste -s -d ' ')" = "root sysroot runtime userland kernel rebuild" ] &&
  ! awk 'NF != 2' "$work/before" | grep -q . || { cat "$work/before"; echo "not every cache gave a key"; exit 1; }

status=0
# Changes one input in a fresh copy: DESCRIPTION, the keys that must change, and the change, a
# command run in the copy (with the lists in lists/). A DESCRIPTION of "the version of PACKAGE"
# runs the keys with that package's version changed.
check() {
  local what=$1 changed=$2
  shift 2
  rm -rf "$work/changed" "$work/changed-lists"
  cp -a "$work/tree" "$work/changed"
  cp -a "$work/lists" "$work/changed/lists"
  (cd "$work/changed" && "$@")
  local environment=()
  case "$what" in
    "the version of "*) environment=(PATH="$work/bin:$PATH" CHANGED_PACKAGE="${what#the version of }") ;;
  esac
  keys "$work/changed" "$work/changed/lists" ${environment[@]+"${environment[@]}"} > "$work/after"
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
# A package of a list, at another version.
other_version() {
  sed -i '1s/^\([^ ]* [^ ]* \)[^ ]*/\10:0-changed/' "$1"
}
llvm_patches=packaging/environment/patches/llvm-toolchain-$(llvm_version "$release")
[ -f "$llvm_patches/libunwind-arm-soft-float.patch" ] || { echo "no patch of LLVM in $llvm_patches"; exit 1; }
check build_root.sh "root userland" comment packaging/environment/build_root.sh
check debian_archive.sh "root sysroot userland" comment packaging/environment/debian_archive.sh
check "a package of the root's list" root other_version lists/root-pins
check "the version of mmdebstrap" "root userland" true
check fetch_sysroot.sh sysroot comment packaging/environment/fetch_sysroot.sh
check "a package of the sysroot's list" sysroot other_version lists/sysroot-pins
check "the version of dpkg" sysroot true
check musl_build.sh runtime comment packaging/environment/musl_build.sh
check musl_runtime.sh runtime comment packaging/environment/musl_runtime.sh
check "the project's patch of LLVM" runtime sed -i '1i changed' "$llvm_patches/libunwind-arm-soft-float.patch"
check in_root.sh "runtime userland" comment packaging/environment/in_root.sh
check "armel's CPU baseline" runtime python3 -c '
import sys
path = sys.argv[1]
lines = open(path).read().split("\n")
heading = next(line for line in lines if line.startswith("# arch "))
at = heading.index(" cpu ") + 1
for i, line in enumerate(lines):
    if line.startswith("armel ") and line[at] == "-":
        lines[i] = line[:at] + "armv5t" + line[at + 6:]
open(path, "w").write("\n".join(lines))' packaging/environment/targets.txt
check router_userland.sh userland comment tests/e2e/routers/router_userland.sh
check floating_point.sh userland comment tests/e2e/routers/floating_point.sh
check router_kernel.sh kernel comment tests/e2e/routers/router_kernel.sh
check "the version of $kernel_compiler" kernel true
check check_rebuild.sh rebuild comment packaging/check_rebuild.sh
check unsigned.sh rebuild comment packaging/unsigned.sh
exit "$status"
