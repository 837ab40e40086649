#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for the CI stages: the toolchains, QEMU and the
# packaging checks. Packages of other architectures are fetched, never installed.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

# The host release's LLVM (the fuzzers' and sanitizers' clang, its lld and LLVM tools) and GCC, of
# packaging/environment/releases.txt.
llvm=$(llvm_version "$host_release")
packages=(cmake g++ ccache clang "lld-$llvm" "llvm-$llvm" "libclang-rt-$llvm-dev" ninja-build libgtest-dev libgmock-dev iproute2 valgrind
  groff-base dpkg-dev qemu-system-x86 qemu-system-arm qemu-system-misc qemu-system-ppc qemu-system-mips qemu-user-static
  linux-image-cloud-amd64 busybox-static lintian devscripts kmod xz-utils strace make "gcc-$(gcc_version "$host_release")"
  python3-matplotlib python3-yaml runsc umoci buildah skopeo crun podman
  rpm rpm2cpio cpio rpmlint createrepo-c dnf zypper mmdebstrap reprepro gnupg man-db docker.io
  ansible-core openssh-server python3-jsonschema gdb docker-registry curl
  pacman-package-manager libarchive-tools zstd ppp pppoe gcc-mips-linux-gnu gcc-mips64-linux-gnuabi64 gcc-powerpc-linux-gnu flex bison bc
  python3-cryptography meson pkg-config libssl-dev zlib1g-dev libjson-c-dev faketime python3-semver)
for target in "${cross_targets[@]}"; do
  read -r _ triplet <<< "$target"
  packages+=("g++-$triplet")
done
updated=
# Installs those of the named packages that are missing, with apt-get install's OPTIONS.
install_missing() {
  local options=$1 p missing=()
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep "install ok installed" > /dev/null || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  [ -n "$updated" ] || { apt-get update -qq; updated=yes; }
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $options "${missing[@]}" > /dev/null
}
install_missing "" "${packages[@]}"
# diffoscope without its recommendations: hundreds of packages for file types that the release
# does not have.
install_missing --no-install-recommends diffoscope
