#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for the CI stages: the toolchains, QEMU and the
# packaging checks. Packages of other architectures are fetched, never installed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

packages=(cmake g++ clang libclang-rt-14-dev ninja-build libgtest-dev libgmock-dev iproute2 valgrind
  groff-base dpkg-dev qemu-system-x86 qemu-system-arm qemu-system-misc qemu-system-ppc qemu-user-static
  linux-image-cloud-amd64 busybox-static lintian devscripts kmod xz-utils strace
  python3-matplotlib runsc)
for target in "${cross_targets[@]}"; do
  read -r _ triplet <<< "$target"
  packages+=("g++-$triplet")
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" > /dev/null
fi
